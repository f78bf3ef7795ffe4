/*
 * Builds the shop's analysis page as one HTML string. RenderAnalysisPage computes the totals of
 * the harvested rows once, then writes header, totals, charts, history and item list in that order
 * through a single PageWriter, whose Finish gives the text. The same totals feed both the totals
 * section and the current run's row of the history table. Rows arrive in GBK: each cell is
 * converted for display, while numbers are parsed from the raw cells. LocalTimeText and StatusWord
 * turn stored UTC times and status codes into what the page shows.
 */
#include "report/AnalysisPage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "history/Digest.h"
#include "report/ChangeSections.h"
#include "report/ChartSvg.h"
#include "report/Figures.h"
#include "report/MarkupText.h"
#include "report/PageWriter.h"
#include "report/ShopCharts.h"
#include "search/ItemNumbers.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

using history::ChangedItem;
using history::HistoryCell;
using history::RecordedRow;
using history::RunChanges;

// Only the statuses partial, blocked and failed have a rule that marks them in red and bold, so a
// complete or running status shows in plain text.
constexpr std::string_view Style = R"(
.meta{color:#555;margin:0}.meta span{margin-right:18px}.status-partial,.status-blocked,.status-failed{color:#b03a2e;font-weight:bold}
dl.totals{display:flex;flex-wrap:wrap;gap:10px;margin:0}dl.totals div{border:1px solid #d9d9d9;border-radius:6px;padding:8px 14px;min-width:150px}
dl.totals dt{color:#666;font-size:13px}dl.totals dd{margin:2px 0 0;font-size:21px;font-weight:bold}
figure{margin:14px 0;break-inside:avoid}figcaption{font-weight:bold;margin-bottom:6px}svg{max-width:100%;height:auto}
ul.counts{padding-left:18px;margin:4px 0}
)";

// Each row's raw GBK cells are parsed into ItemNumbers and the whole list goes to ComputeTotals;
// RenderAnalysisPage calls this once and hands the result to every section that shows totals.
Totals totalsOf(const std::vector<ResultCells>& rows) {
    std::vector<ItemNumbers> numbers;
    numbers.reserve(rows.size());
    for (const ResultCells& cells : rows)
        numbers.push_back(ParseItemNumbers(cells));
    return ComputeTotals(numbers);
}

// The median is optional: without one the cell shows "-" instead of a price, and the callers give
// it no sort value or an empty data-value.
std::string medianText(const Totals& totals) {
    return totals.medianPrice ? "¥" + MoneyText(*totals.medianPrice) : "-";
}

void writeHeader(PageWriter& page, const AnalysisRun& run) {
    // An empty report title falls back to the base address, both for the heading and for the page
    // title.
    const std::string shop = run.shopTitle.empty() ? run.shopAddress : run.shopTitle;
    page.Begin("店铺概览 · " + shop, Style);
    page.Raw("<header>\n");
    page.Element("h1", shop, "id=\"shop\"");
    page.Raw("\n<p class=\"meta\"><span>店铺地址：");
    page.Link(run.shopAddress, run.shopAddress);
    page.Raw("</span><span>分析时间：");
    page.Element("time", LocalTimeText(run.started), "id=\"run-time\" datetime=\"" + MarkupText(run.started) + "\"");
    page.Raw("</span><span>状态：");
    // The shown word is translated, while data-status and the class carry the stored code, so the
    // raw code stays in the markup and the class picks up the style rules above.
    page.Element("b", StatusWord(run.status),
                 "id=\"run-status\" data-status=\"" + MarkupText(run.status) + "\" class=\"status-" +
                     MarkupText(run.status) + "\"");
    page.Raw("</span>");
    if (!run.reason.empty()) page.Element("span", "（" + run.reason + "）", "id=\"run-reason\"");
    page.Raw("</p>\n");
    // Any status other than "complete", a running or unknown one included, adds the note that only
    // the items fetched so far follow.
    if (run.status != "complete")
        page.Element("p", "这次分析没有完成，下面只是已经取到的商品。",
                     "class=\"note status-" + MarkupText(run.status) + "\"");
    page.Raw("</header>\n");
}

void writeTotals(PageWriter& page, const Totals& totals) {
    page.Raw("<section id=\"totals\">\n<h2>概况</h2>\n<dl class=\"totals\">\n");
    // Each total shows a formatted text but also carries its key and a plain number in data
    // attributes; 12345 items, for example, show GroupedCount's text with data-value "12345".
    auto entry = [&page](std::string_view key, std::string_view label, const std::string& shown,
                         const std::string& value) {
        page.Raw("<div><dt>");
        page.Text(label);
        page.Raw("</dt><dd data-total=\"" + std::string(key) + "\" data-value=\"" + value + "\">");
        page.Text(shown);
        page.Raw("</dd></div>\n");
    };
    entry("items", "商品数", GroupedCount(totals.items), std::to_string(totals.items));
    entry("items-with-deals", "有30天成交的商品", GroupedCount(totals.itemsWithDeals),
          std::to_string(totals.itemsWithDeals));
    entry("deals30", "30天成交合计", GroupedCount(totals.deals30), std::to_string(totals.deals30));
    entry("estimated-turnover", "估算30天成交额", "约 ¥" + MoneyText(totals.estimatedTurnover),
          PlainNumber(totals.estimatedTurnover));
    entry("median-price", "摆价中位数", medianText(totals),
          totals.medianPrice ? PlainNumber(*totals.medianPrice) : std::string());
    page.Raw("</dl>\n<p class=\"note\">估算30天成交额是估算：每件商品的最低摆价乘以它的30天成交，再相加；"
             "折扣、成交时的价格和多规格商品都会让真实的成交额与它不同。摆价中位数按最低价计。</p>\n</section>\n");
}

void writeCharts(PageWriter& page, const std::vector<ResultCells>& rows) {
    const ShopCharts charts = ComputeShopCharts(rows);
    page.Raw("<section id=\"charts\">\n<h2>图表</h2>\n");
    // Each figure is an id, a caption and SVG markup; the SVG is written with Raw, as it is, while
    // the caption goes through Text.
    const std::array<std::array<std::string, 3>, 3> figures = {{
        {"chart-top-deals", "30天成交最多的" + std::to_string(TopDealsCount) + "件商品", TopDealsSvg(charts)},
        {"chart-price-bands", "摆价分布（按最低价，件数）", PriceBandsSvg(charts)},
        {"chart-deals-by-price", "30天成交与摆价（每个点是一件商品）", DealsByPriceSvg(charts)},
    }};
    for (const auto& [id, caption, svg] : figures) {
        page.Raw("<figure id=\"" + id + "\"><figcaption>");
        page.Text(caption);
        page.Raw("</figcaption>\n");
        page.Raw(svg);
        page.Raw("</figure>\n");
    }
    page.Raw("</section>\n");
}

// The current run heads the table with the "this-run" class and the totals computed from this
// page's rows, followed by the earlier runs in the order the history gives them. Each number cell
// pairs the shown text with a numeric value for sorting.
void writeRunsTable(PageWriter& page, const AnalysisRun& run, const Totals& current, const std::vector<PastRun>& runs) {
    page.Raw("<h3>历次分析的概况</h3>\n<table id=\"runs\" class=\"sortable\"><thead><tr>"
             "<th>时间</th><th>状态</th><th data-type=\"number\">商品数</th><th data-type=\"number\">有30天成交</th>"
             "<th data-type=\"number\">30天成交合计</th><th data-type=\"number\">估算30天成交额</th>"
             "<th data-type=\"number\">摆价中位数</th></tr></thead><tbody>\n");
    auto row = [&page](const std::string& when, const std::string& status, const Totals& totals, bool thisRun) {
        page.Raw(thisRun ? "<tr class=\"this-run\"><td>" : "<tr><td>");
        page.Text(LocalTimeText(when) + (thisRun ? "（本次）" : ""));
        page.Raw("</td><td>");
        page.Text(StatusWord(status));
        page.Raw("</td>");
        page.NumberCell(GroupedCount(totals.items), totals.items);
        page.NumberCell(GroupedCount(totals.itemsWithDeals), totals.itemsWithDeals);
        page.NumberCell(GroupedCount(totals.deals30), static_cast<double>(totals.deals30));
        page.NumberCell("¥" + MoneyText(totals.estimatedTurnover), totals.estimatedTurnover);
        page.NumberCell(medianText(totals), totals.medianPrice);
        page.Raw("</tr>\n");
    };
    row(run.started, run.status, current, true);
    for (const PastRun& past : runs)
        row(past.started, past.status, past.totals, false);
    page.Raw("</tbody></table>\n");
}

// A recorded row's price sorts by its lowest price; a row with none gets no sort value.
std::optional<double> priceOf(const RecordedRow& row) {
    return row.priceLow;
}

void writeItemTable(PageWriter& page, std::string_view id, const std::vector<RecordedRow>& rows) {
    page.Raw("<table id=\"" + std::string(id) +
             "\" class=\"sortable\"><thead><tr><th>标题</th><th data-type=\"number\">摆价</th>"
             "<th data-type=\"number\">30天成交</th></tr></thead><tbody>\n");
    for (const RecordedRow& row : rows) {
        page.Raw("<tr><td>");
        // The link text falls back to the address when the title cell is empty, so no link is left
        // without text.
        page.Link(row.cell(HistoryCell::Url),
                  row.cell(HistoryCell::Title).empty() ? row.cell(HistoryCell::Url) : row.cell(HistoryCell::Title));
        page.Raw("</td>");
        page.NumberCell(row.cell(HistoryCell::Price), priceOf(row));
        page.NumberCell(row.cell(HistoryCell::Deals30),
                        row.deals30 ? std::optional<double>(static_cast<double>(*row.deals30)) : std::nullopt);
        page.Raw("</tr>\n");
    }
    page.Raw("</tbody></table>\n");
}

// The counts come first, and each item table follows only for a non-empty list. The price-moves
// heading is guarded by the same count WritePriceMoves checks, and the growth heading by the same
// list WriteDealsGrowth checks, so a heading never appears without its table.
void writeChanges(PageWriter& page, const RunChanges& changes, const std::string& since) {
    page.Raw("<h3>");
    page.Text("与上次完整的分析（" + LocalTimeText(since) + "）相比");
    page.Raw("</h3>\n<ul class=\"counts\">");
    auto count = [&page](std::string_view key, std::string_view label, std::size_t n) {
        page.Raw("<li>");
        page.Text(label);
        page.Raw("：<b data-count=\"" + std::string(key) + "\">" + std::to_string(n) + "</b> 件</li>");
    };
    count("added", "新上架", changes.added.size());
    count("removed", "已下架", changes.removed.size());
    // Price moves are counted by priceChanged, not by the size of changes.changed, which also
    // holds items where only other cells changed.
    count("price-moves", "调价", changes.priceChanged);
    page.Raw("</ul>\n");

    if (!changes.added.empty()) {
        page.Raw("<h3>新上架</h3>\n");
        writeItemTable(page, "added", changes.added);
    }
    if (!changes.removed.empty()) {
        page.Raw("<h3>已下架</h3>\n");
        writeItemTable(page, "removed", changes.removed);
    }
    // Items with an empty title are named by their address in both change tables.
    const ChangedItemName name = [](const ChangedItem& item) { return item.title.empty() ? item.url : item.title; };
    if (changes.priceChanged > 0) page.Raw("<h3>调价</h3>\n");
    WritePriceMoves(page, "price-moves", changes, name);
    const std::vector<ChangedItem> growth = history::TopDealsGrowth(changes, history::TopGrowthCount);
    if (!growth.empty()) page.Raw("<h3>30天成交增长最多</h3>\n");
    WriteDealsGrowth(page, "deals-growth", growth, name);
}

void writeHistory(PageWriter& page, const AnalysisInput& input, const Totals& current) {
    const AnalysisHistory& history = input.history;
    // With no earlier run and no changes the whole history section is left out; otherwise the runs
    // table is always written and holds at least the current run.
    if (history.runs.empty() && !history.changes) return;
    page.Raw("<section id=\"history\">\n<h2>历史</h2>\n");
    writeRunsTable(page, input.run, current, history.runs);
    if (history.changes) writeChanges(page, *history.changes, history.changesSince);
    page.Raw("</section>\n");
}

void writeList(PageWriter& page, const std::vector<ResultCells>& rows) {
    page.Raw("<section id=\"items\">\n<h2>商品列表</h2>\n<p class=\"note\">点击表头可排序。数字是取到的原样；"
             "摆价为区间的商品按最低价排序。</p>\n<table id=\"item-list\" class=\"sortable\"><thead><tr>"
             "<th data-type=\"number\">序号</th><th>标题</th><th data-type=\"number\">摆价</th>"
             "<th data-type=\"number\">收藏量</th><th data-type=\"number\">30天成交</th>"
             "<th data-type=\"number\">30天收货</th><th data-type=\"number\">评价数</th><th>图片</th>"
             "</tr></thead><tbody>\n");
    // Counts are parsed from the raw GBK cell, not the converted text, and become a double sort
    // value; a count that does not parse gives no value while the cell still shows its text.
    auto count = [](const std::string& gbk) -> std::optional<double> {
        const std::optional<std::int64_t> value = ParseCount(gbk);
        return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
    };
    for (const ResultCells& cells : rows) {
        auto cell = [&cells](ResultColumn column) { return GbkToUtf8(cells[ColumnSlot(column)]); };
        const std::string title = cell(ResultColumn::Title);
        const std::string url = cell(ResultColumn::Url);
        page.Raw("<tr>");
        page.NumberCell(cell(ResultColumn::Index), count(cells[ColumnSlot(ResultColumn::Index)]));
        page.Raw("<td>");
        page.Link(url, title.empty() ? url : title);
        page.Raw("</td>");
        // A price range sorts by its low end, as the note above the table tells the reader.
        const std::optional<PriceRange> price = ParsePrice(cells[ColumnSlot(ResultColumn::Price)]);
        page.NumberCell(cell(ResultColumn::Price), price ? std::optional<double>(price->low) : std::nullopt);
        for (const ResultColumn column :
             {ResultColumn::Collections, ResultColumn::Deals30, ResultColumn::Received30, ResultColumn::Reviews})
            page.NumberCell(cell(column), count(cells[ColumnSlot(column)]));
        page.Raw("<td>");
        const std::string picture = cell(ResultColumn::Picture);
        // The picture cell gets a link only when its text reads as a web address; otherwise the
        // cell stays empty.
        if (IsWebAddress(picture)) page.Link(picture, "图片");
        page.Raw("</td></tr>\n");
    }
    page.Raw("</tbody></table>\n</section>\n");
}

}  // namespace

std::string RenderAnalysisPage(const AnalysisInput& input) {
    const Totals totals = totalsOf(input.rows);
    PageWriter page(input.nonce);
    writeHeader(page, input.run);
    page.Raw("<main>\n");
    writeTotals(page, totals);
    writeCharts(page, input.rows);
    writeHistory(page, input, totals);
    writeList(page, input.rows);
    page.Raw("</main>\n<footer class=\"note\"><p>由榕帆生成。数字是分析时从店铺页面取到的原样。</p></footer>\n");
    return page.Finish();
}

// For example, "2026-12-12T18:22:02Z" scans seven fields with zone 'Z'; tm_year becomes 126 and
// tm_mon 11 as std::tm counts them, timegm reads the fields as UTC, and localtime_r on a machine
// at +8 hours gives "2026-12-13 02:22" with an offset of 480 minutes, printed "（UTC+08:00）".
// Seconds are dropped. A text that does not scan, or whose character after the seconds is not 'Z',
// is returned unchanged.
std::string LocalTimeText(const std::string& utc) {
    std::tm parts{};
    char zone = 0;
    if (std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone) != 7 ||
        zone != 'Z')
        return utc;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const std::time_t when = ::timegm(&parts);
    std::tm local{};
    if (when == static_cast<std::time_t>(-1) || ::localtime_r(&when, &local) == nullptr) return utc;
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    // tm_gmtoff counts seconds east of UTC; dividing by 60 gives minutes, so -19800 seconds
    // becomes -330 and prints as "-05:30" through the absolute value.
    const long offset = local.tm_gmtoff / 60;
    char zoneText[32];
    std::snprintf(zoneText, sizeof zoneText, "（UTC%c%02ld:%02ld）", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                  std::labs(offset) % 60);
    return std::string(text) + zoneText;
}

// Unknown codes pass through unchanged, so a status without a word still shows as its stored text.
std::string StatusWord(const std::string& status) {
    if (status == "complete") return "完整";
    if (status == "partial") return "未完成";
    if (status == "blocked") return "被拦截";
    if (status == "failed") return "失败";
    if (status == "running") return "进行中";
    return status;
}

}  // namespace rongfan
