/*
 * Describes the list's run for the analysis page. The shop title comes from the run's own history
 * record, and so do that record's time, status and reason when the rows were opened from the
 * history. It then gathers the shop's history and renders the page.
 */
#include "app/ListAnalysis.h"

#include "run/AnalysisExport.h"

namespace rongfan {

ListAnalysis AnalyseList(ListRun run, const std::vector<ResultRow>& rows, history::HistoryStore* store) {
    AnalysisRun about{
        {}, std::move(run.shopAddress), std::move(run.started), std::move(run.status), std::move(run.reason)};
    if (store != nullptr && run.recordedAs) {
        if (auto info = store->FindRun(*run.recordedAs)) {
            about.shopTitle = info->shopTitle;
            if (run.fromHistory) {
                about.started = info->started;
                about.status = std::string(history::RunStatusText(info->status));
                // A complete run's page carries no reason, even when its record keeps one.
                about.reason = info->status == history::RunStatus::Complete ? std::string() : info->reason;
            }
        }
    }
    const AnalysisGathered gathered = GatherAnalysis(about, rows, store, run.recordedAs);
    return ListAnalysis{RenderAnalysisPage(gathered.input), gathered.historyTrouble};
}

}  // namespace rongfan
