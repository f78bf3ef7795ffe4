#pragma once
// The files a headless search writes must be different files: the JSON and CSV
// copies are checked against each other before any request, and the report's
// file against them once its name (the shop's) is known.
#include <optional>
#include <string>
#include <string_view>

#include "cli/SearchCommand.h"
#include "run/ReportExport.h"

namespace rongfan {

// Why the outputs `options` names cannot all be written (UTF-8), or nothing:
// two outputs that are one file, standard output named twice, an output that
// is a folder, or an output that is the file the report takes when the shop's
// home page names no shop (its name then comes from `shopAddress`, the base
// address, GBK). Makes no request.
std::optional<std::string> CheckOutputPaths(const CliOptions& options, std::string_view shopAddress);

// For ExportReport: refuses a report path that is the file of an explicit output.
ReportPathCheck ReportClashCheck(const CliOptions& options);

}  // namespace rongfan
