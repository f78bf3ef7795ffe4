#pragma once
// How many item rows a report page already holds, so that a save can tell when
// it would replace a fuller report of the same shop with a smaller one.
#include <string_view>

namespace rongfan {

// The rows of a page RenderReport wrote (each begins "<tr><td>"; the header row
// has attributes). 0 for anything else.
int CountReportRows(std::string_view page);

}  // namespace rongfan
