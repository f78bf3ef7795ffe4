/*
 * Renders the GBK report page. Each result row becomes one table row: number, linked picture,
 * title, price, collections, the two thirty-day columns on Taobao rows, and reviews. Every cell is
 * escaped by AppendEscapedHtml. RenderReport picks the Taobao or Tmall template, fills in the
 * escaped title, builds all the rows, and splices them in at the row marker.
 */
#include "report/ReportPage.h"

#include "report/HtmlEscape.h"
#include "report/Report.h"
#include "report/ReportTemplate.h"
#include "text/Gbk.h"
#include "text/Text.h"

namespace rongfan {
namespace {

void appendCell(std::string& out, const ResultCells& cells, ResultColumn column) {
    AppendEscapedHtml(out, cells[ColumnSlot(column)]);
}

}  // namespace

void AppendReportRow(std::string& rows, const ResultCells& cells, int number, bool taobaoRow) {
    rows += "<tr><td>";
    rows += NumberToText(number);
    rows += "</td><td><a href=\"";
    appendCell(rows, cells, ResultColumn::Url);
    rows += "\" target=\"_blank\"><img src=\"";
    appendCell(rows, cells, ResultColumn::Picture);
    rows += "\" alt=\"";
    rows += RF_GBK("榕帆");
    rows += "\" /></a></td><td>";
    appendCell(rows, cells, ResultColumn::Title);
    rows += "</td><td>";
    appendCell(rows, cells, ResultColumn::Price);
    rows += "</td><td>";
    appendCell(rows, cells, ResultColumn::Collections);
    // These two extra cells must match the Taobao template's columns, so RenderReport passes its
    // template choice as taobaoRow.
    if (taobaoRow) {
        rows += "</td><td>";
        appendCell(rows, cells, ResultColumn::Deals30);
        rows += "</td><td>";
        appendCell(rows, cells, ResultColumn::Received30);
    }
    rows += "</td><td>";
    appendCell(rows, cells, ResultColumn::Reviews);
    rows += "</td></tr>";
}

std::string RenderReport(const std::vector<ResultCells>& rows, bool taobaoTemplate, std::string_view title) {
    const std::string& pageTemplate = taobaoTemplate ? TaobaoReportTemplate() : TmallReportTemplate();
    const std::string page = ReplaceText(pageTemplate, ReportTitlePlaceholder, EscapeHtml(title));

    std::string text;
    int number = 0;
    // Rows are numbered from 1 in list order.
    for (const ResultCells& cells : rows)
        AppendReportRow(text, cells, ++number, taobaoTemplate);

    // The marker is replaced in one step after the rows are built, so no cell
    // text is ever searched for the marker or the title placeholder.
    const std::size_t marker = page.find(ReportRowMarker);
    // A template without the marker yields the page with no rows at all.
    if (marker == std::string::npos) return page;
    std::string out;
    out.reserve(page.size() + text.size());
    out.append(page, 0, marker);
    out += text;
    out.append(page, marker + ReportRowMarker.size());
    return out;
}

}  // namespace rongfan
