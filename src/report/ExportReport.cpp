/*
 * Saves the search window's rows as an HTML report. The report is named after the shop's title and
 * written into the given folder. The steps run in a fixed order: take the row count, build the GBK
 * page, form the UTF-8 path, let the optional check refuse it, replace the file, and only then
 * open the folder. The outcome's status names the step that ended the export.
 */
#include "host/EndpointTable.h"
#include "host/Host.h"
#include "report/ReplaceFile.h"
#include "report/Report.h"
#include "report/ReportPage.h"
#include "text/Gbk.h"
#include "text/Text.h"

namespace rongfan {

ReportOutcome ExportReport(SearchWindow& window, const std::string& folder, const FetchFunction& fetch, bool openFolder,
                           const ReportPathCheck& check) {
    ReportOutcome outcome;
    // The count is taken once: a harvest may still append rows while the page is built.
    const int rowCount = window.RowCount();
    // An empty window writes no file and shows a message.
    if (rowCount < 1) {
        window.ShowMessage(RF_GBK("暂无数据可保存"));
        outcome.status = ReportOutcome::Status::NothingToSave;
        return outcome;
    }
    // The Taobao page template is used when the shop address contains the Taobao domain.
    const bool taobaoTemplate = ContainsText(window.ShopAddress(), EndpointTable::TaobaoDomain);
    const std::string title = ReportTitle(window.ShopAddress(), fetch);
    const std::string page = RenderReportPage(window, rowCount, taobaoTemplate, title);

    // File names are UTF-8 on this system; the page itself stays GBK.
    outcome.path = folder + "/" + GbkToUtf8(title) + ".html";
    if (check) {
        // A refusal ends the export with its reason as the error, and this function shows no
        // message for it.
        if (std::optional<std::string> refusal = check(outcome.path)) {
            outcome.status = ReportOutcome::Status::Refused;
            outcome.error = std::move(*refusal);
            return outcome;
        }
    }
    const WriteResult written = ReplaceFile(outcome.path, TextToBytes(page));
    if (!written.ok) {
        outcome.status = ReportOutcome::Status::WriteFailed;
        outcome.error = written.error;
        // The window gets the message in GBK, while outcome.error keeps the UTF-8 text.
        window.ShowMessage(RF_GBK("报告未能保存：") + Utf8ToGbk(outcome.path) + "\n" + RF_GBK("原因：") +
                           Utf8ToGbk(written.error));
        return outcome;
    }
    outcome.status = ReportOutcome::Status::Written;
    // The folder is opened only after a successful write.
    if (openFolder) OpenWithShell(folder);
    return outcome;
}

}  // namespace rongfan
