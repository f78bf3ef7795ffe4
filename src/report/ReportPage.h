#pragma once
// Building the report page from rows.
#include <string>
#include <string_view>

#include "search/ResultTable.h"

namespace rongfan {

// Appends the row text of `cells`, numbered `number`; a Taobao row has the two
// 30-day cells, a Tmall row leaves them out.
void AppendReportRow(std::string& rows, const ResultCells& cells, int number, bool taobaoRow);

}  // namespace rongfan
