#pragma once
// Saving a run's rows as the HTML report: the shop's home page fetched for the
// title, the page rendered, the file written so that a failure leaves an older
// report of that name intact.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/HttpFetch.h"
#include "report/Report.h"

namespace rongfan {

struct ReportOutcome {
    enum class Status { Written, NothingToSave, WriteFailed, Refused } status = Status::NothingToSave;
    ReportName name;    // GBK
    std::string path;   // the file written or attempted; its name is the title in UTF-8
    std::string error;  // why the write failed or was refused (UTF-8)
};

// Asked with the report's path once its title is known, before anything is
// written: why the report must not be written there (UTF-8), or nothing.
using ReportPathCheck = std::function<std::optional<std::string>(const std::string& path)>;

// The report of `rows` for the shop at `shopAddress` (the run's base address:
// its kind chooses the template) into `folder`. Nothing is fetched or written
// for no rows.
ReportOutcome ExportReport(const std::vector<ResultCells>& rows, std::string_view shopAddress,
                           const std::string& folder, const FetchFunction& fetch, const ReportPathCheck& check = {});

// What the window shows for an outcome (GBK): "暂无数据可保存" for no rows, the
// path and the reason of a failed write; empty for a written report.
std::string ReportOutcomeMessage(const ReportOutcome& outcome);

}  // namespace rongfan
