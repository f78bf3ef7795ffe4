#pragma once
// The result rows as an Excel workbook, for sellers who work in a spreadsheet.
#include <string>
#include <vector>

#include "search/ResultTable.h"

namespace rongfan {

struct XlsxResult {
    std::string bytes;  // the .xlsx file; empty on failure
    std::string error;  // why it failed (UTF-8); empty on success
    bool ok() const { return error.empty(); }
};

// One sheet, "商品": a header row of the nine column titles, frozen and with
// an autofilter over the table, then one row per result row in list order, in
// UTF-8. Cells that hold a number are written as numbers (序号, a single
// price, the four counters); a price range ("276.00-856.00"), a cell that is
// not a number and the title stay text. An item address that is a web
// address is a link. Empty cells stay empty.
XlsxResult RowsToXlsx(const std::vector<ResultCells>& rows);

}  // namespace rongfan
