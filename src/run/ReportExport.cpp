/*
 * Builds and writes the HTML report for a run's rows, naming it after the shop's home page, and
 * turns the outcome into the text the window shows.
 */
#include "run/ReportExport.h"

#include "host/EndpointTable.h"
#include "report/ReplaceFile.h"
#include "text/Gbk.h"
#include "text/Text.h"

namespace rongfan {

ReportOutcome ExportReport(const std::vector<ResultCells>& rows, std::string_view shopAddress,
                           const std::string& folder, const FetchFunction& fetch, const ReportPathCheck& check) {
    ReportOutcome outcome;
    // The status stays NothingToSave, and nothing is fetched or written.
    if (rows.empty()) return outcome;
    const bool taobaoTemplate = ContainsText(shopAddress, EndpointTable::TaobaoDomain);
    // Without a fetch function the title is named from empty text.
    const Text homePage = fetch ? BytesToText(fetch(shopAddress)) : Text();
    outcome.name = NameReport(shopAddress, homePage);
    const std::string page = RenderReport(rows, taobaoTemplate, outcome.name.title);

    // File names are UTF-8 on this system; the page itself stays GBK.
    outcome.path = folder + "/" + GbkToUtf8(outcome.name.fileStem) + ".html";
    if (check) {
        // A refusal returns before any write, with the path already filled in so the caller can
        // show it.
        if (std::optional<std::string> refusal = check(outcome.path)) {
            outcome.status = ReportOutcome::Status::Refused;
            outcome.error = std::move(*refusal);
            return outcome;
        }
    }
    const WriteResult written = ReplaceFile(outcome.path, TextToBytes(page));
    if (!written.ok) {
        outcome.status = ReportOutcome::Status::WriteFailed;
        // The error comes from ReplaceFile unchanged, so it is UTF-8, as ReportOutcomeMessage
        // expects.
        outcome.error = written.error;
        return outcome;
    }
    outcome.status = ReportOutcome::Status::Written;
    return outcome;
}

std::string ReportOutcomeMessage(const ReportOutcome& outcome) {
    switch (outcome.status) {
    case ReportOutcome::Status::NothingToSave:
        return RF_GBK("暂无数据可保存");
    case ReportOutcome::Status::WriteFailed:
        return RF_GBK("报告未能保存：") + Utf8ToGbk(outcome.path) + "\n" + RF_GBK("原因：") + Utf8ToGbk(outcome.error);
    case ReportOutcome::Status::Refused:
        return Utf8ToGbk(outcome.error);
    case ReportOutcome::Status::Written:
        break;
    }
    // A written report shows no message.
    return {};
}

}  // namespace rongfan
