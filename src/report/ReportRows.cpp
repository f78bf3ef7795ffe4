/*
 * Counts how many times "<tr><td>" occurs in a page, searching again from one byte past each
 * match.
 */
#include "report/ReportRows.h"

namespace rongfan {

int CountReportRows(std::string_view page) {
    constexpr std::string_view rowStart = "<tr><td>";
    int rows = 0;
    for (std::size_t at = page.find(rowStart); at != std::string_view::npos; at = page.find(rowStart, at + 1))
        ++rows;
    return rows;
}

}  // namespace rongfan
