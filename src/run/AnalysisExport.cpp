/*
 * Builds the analysis page's input from a run's rows and, when a history store is given, from the
 * shop's earlier runs. GatherAnalysis copies the cells, then lists recent runs of the same shop.
 * It skips the run's own record, runs without rows and runs still running, and totals the recorded
 * rows of up to AnalysisPastRuns of the rest. The first complete run it meets is kept, with its
 * rows, for comparison against the current rows. Any store error clears the history and returns
 * the rows alone, with the error's English text.
 */
#include "run/AnalysisExport.h"

#include "run/RunRecorder.h"
#include "search/ItemNumbers.h"

namespace rongfan {
namespace {

Totals totalsOf(const std::vector<history::RecordedRow>& rows) {
    std::vector<ItemNumbers> numbers;
    numbers.reserve(rows.size());
    for (const history::RecordedRow& row : rows)
        numbers.push_back(RecordedNumbers(row));
    return ComputeTotals(numbers);
}

}  // namespace

AnalysisGathered GatherAnalysis(const AnalysisRun& run, const std::vector<ResultRow>& rows,
                                history::HistoryStore* store, std::optional<std::int64_t> recordedAs) {
    AnalysisGathered gathered;
    gathered.input.run = run;
    gathered.input.rows.reserve(rows.size());
    for (const ResultRow& row : rows)
        gathered.input.rows.push_back(row.cells);
    if (store == nullptr) return gathered;

    // Returns a copy of gathered with the history emptied, so runs already collected before the
    // error are dropped as well.
    auto trouble = [&gathered](const history::HistoryError& error) {
        gathered.historyTrouble = error.english;
        gathered.input.history = {};
        return gathered;
    };
    // One extra run is asked for, so that skipping the run's own record can still leave
    // AnalysisPastRuns earlier runs.
    auto runs = store->ListRuns(run.shopAddress, AnalysisPastRuns + 1);
    if (!runs) return trouble(runs.error());
    std::optional<history::RunInfo> previousComplete;
    std::vector<history::RecordedRow> previousRows;
    for (const history::RunInfo& info : *runs) {
        if (recordedAs && info.id == *recordedAs) continue;
        if (info.rows == 0 || info.status == history::RunStatus::Running) continue;
        if (static_cast<std::int64_t>(gathered.input.history.runs.size()) == AnalysisPastRuns) break;
        auto recorded = store->RunRows(info.id);
        if (!recorded) return trouble(recorded.error());
        gathered.input.history.runs.push_back(
            PastRun{info.id, info.started, std::string(history::RunStatusText(info.status)), totalsOf(*recorded)});
        if (!previousComplete && info.status == history::RunStatus::Complete) {
            previousComplete = info;
            previousRows = std::move(*recorded);
        }
    }
    // Against a run that stopped early, every item it did not reach would look removed.
    if (previousComplete && run.status == "complete") {
        std::vector<history::RecordedRow> current;
        current.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            current.push_back(AsRecordedRow(rows[i], static_cast<std::int64_t>(i + 1)));
        gathered.input.history.changes = history::CompareRuns(previousRows, current);
        gathered.input.history.changesSince = previousComplete->started;
    }
    return gathered;
}

}  // namespace rongfan
