/*
 * Renders a history::Digest three ways: as plain text, as JSON and as an HTML page. Each walks
 * digest.shops in order. A shop without two comparable runs gets a note in the text and the page,
 * and "compared": false with no change fields in the JSON. The text lists at most TextItems per
 * kind; the JSON and the page list every item. Only changed items with a price move count as price
 * moves. Deal growth comes from history::TopDealsGrowth. The page delegates those two tables to
 * WritePriceMoves and WriteDealsGrowth.
 */
#include "report/DigestViews.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "report/AnalysisPage.h"
#include "report/ChangeSections.h"
#include "report/Figures.h"
#include "report/PageWriter.h"

namespace rongfan {
namespace {

using history::ChangedItem;
using history::HistoryCell;
using history::RecordedRow;
using history::ShopDigest;
using Json = nlohmann::ordered_json;

// How many items of each kind the text names before "and N more".
constexpr std::size_t TextItems = 10;

// A shop with no recorded title is named by its base address.
std::string shopName(const ShopDigest& shop) {
    return shop.shop.title.empty() ? shop.shop.base : shop.shop.title;
}

// An untitled item is shown by its key in parentheses, so no line or link is left blank.
std::string itemName(const std::string& title, const std::string& key) {
    return title.empty() ? "(" + key + ")" : title;
}

// An absent value becomes JSON null, so the key is still present.
template <typename T> Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The cells are written as the recorded texts, not as parsed numbers.
Json itemJson(const RecordedRow& row) {
    return Json{{"key", row.key},
                {"title", row.cell(HistoryCell::Title)},
                {"price", row.cell(HistoryCell::Price)},
                {"deals30", row.cell(HistoryCell::Deals30)},
                {"url", row.cell(HistoryCell::Url)}};
}

Json runJson(const history::RunInfo& run) {
    return Json{{"id", run.id}, {"started", run.started}, {"items", orNull(run.items)}};
}

// Expects `item.price` to be set; every caller filters on it first. The change in the low price is
// appended only when it is known.
std::string priceMove(const ChangedItem& item) {
    std::string text = item.price->oldText + " → " + item.price->newText;
    if (item.price->lowDelta) text += "（" + SignedMoney(*item.price->lowDelta) + "）";
    return text;
}

}  // namespace

std::string DigestToText(const history::Digest& digest) {
    std::string out =
        "店铺摘要：最近 " + std::to_string(digest.days) + " 天分析过的店铺（截至 " + LocalTimeText(digest.now) + "）\n";
    if (digest.shops.empty()) out += "\n这段时间没有分析过店铺。\n";
    for (const ShopDigest& shop : digest.shops) {
        out += "\n" + shopName(shop) + "  " + shop.shop.base + "\n";
        // A shop without two runs gets a one-line note, and nothing else is written for it.
        if (!shop.runs) {
            out += "  还没有两次完整的分析，无从比较。\n";
            continue;
        }
        const history::RunChanges& changes = shop.changes;
        out += "  " + LocalTimeText(shop.runs->older.started) + " → " + LocalTimeText(shop.runs->newer.started) +
               "：新上架 " + std::to_string(changes.added.size()) + " 件，已下架 " +
               std::to_string(changes.removed.size()) + " 件，调价 " + std::to_string(changes.priceChanged) + " 件\n";
        // Writes the label only on the first line and indents the rest. A `line` result of nullopt
        // skips the item entirely, so it counts neither as shown nor in the total. Example: 13
        // listed items print 10 lines and then "…还有 3 件".
        auto list = [&out](std::string_view label, const auto& items, auto&& line) {
            std::size_t shown = 0;
            std::size_t total = 0;
            for (const auto& item : items) {
                const std::optional<std::string> text = line(item);
                if (!text) continue;
                ++total;
                // Counting continues past the cap, so the closing line can say how many items were
                // left out.
                if (shown == TextItems) continue;
                out += "  " + std::string(shown == 0 ? label : std::string_view("    ")) + "  " + *text + "\n";
                ++shown;
            }
            if (total > shown) out += "        …还有 " + std::to_string(total - shown) + " 件\n";
        };
        auto row = [](const RecordedRow& item) -> std::optional<std::string> {
            return itemName(item.cell(HistoryCell::Title), item.key) + "  " + item.cell(HistoryCell::Price) + "  " +
                   item.cell(HistoryCell::Url);
        };
        list("新上架", changes.added, row);
        list("已下架", changes.removed, row);
        list("调价  ", changes.changed, [](const ChangedItem& item) -> std::optional<std::string> {
            // Changed items without a price move are not listed under price changes.
            if (!item.price) return std::nullopt;
            return itemName(item.title, item.key) + "  " + priceMove(item);
        });
        // This line and the JSON growth list both read deals30 and its delta without checking
        // them, so they rely on TopDealsGrowth returning only items that have both.
        list("成交增长", history::TopDealsGrowth(changes), [](const ChangedItem& item) -> std::optional<std::string> {
            return itemName(item.title, item.key) + "  30天成交 " + item.deals30->oldText + " → " +
                   item.deals30->newText + "（" + SignedCount(*item.deals30->delta) + "）";
        });
    }
    return out;
}

std::string DigestToJson(const history::Digest& digest) {
    Json shops = Json::array();
    for (const ShopDigest& shop : digest.shops) {
        // ordered_json keeps the keys in the order they are inserted here, so the output matches
        // the documented layout.
        Json entry{{"shop", shop.shop.base},
                   {"title", shop.shop.title},
                   {"kind", std::string(history::ShopKindText(shop.shop.kind))},
                   {"last_run", shop.shop.lastStarted},
                   {"runs_in_period", shop.shop.runs},
                   {"compared", shop.runs.has_value()}};
        // The run details and the four change lists are added only for a compared shop.
        if (shop.runs) {
            entry["older"] = runJson(shop.runs->older);
            entry["newer"] = runJson(shop.runs->newer);
            Json added = Json::array();
            for (const RecordedRow& row : shop.changes.added)
                added.push_back(itemJson(row));
            Json removed = Json::array();
            for (const RecordedRow& row : shop.changes.removed)
                removed.push_back(itemJson(row));
            Json moves = Json::array();
            for (const ChangedItem& item : shop.changes.changed) {
                // The same filter as in the text: only items with a price move are listed.
                if (!item.price) continue;
                moves.push_back(Json{{"key", item.key},
                                     {"title", item.title},
                                     {"url", item.url},
                                     {"old", item.price->oldText},
                                     {"new", item.price->newText},
                                     {"low_delta", orNull(item.price->lowDelta)},
                                     {"high_delta", orNull(item.price->highDelta)}});
            }
            Json growth = Json::array();
            for (const ChangedItem& item : history::TopDealsGrowth(shop.changes))
                growth.push_back(Json{{"key", item.key},
                                      {"title", item.title},
                                      {"url", item.url},
                                      {"old", item.deals30->oldText},
                                      {"new", item.deals30->newText},
                                      {"growth", *item.deals30->delta}});
            entry["added"] = std::move(added);
            entry["removed"] = std::move(removed);
            entry["price_moves"] = std::move(moves);
            entry["deals_growth"] = std::move(growth);
        }
        shops.push_back(std::move(entry));
    }
    const Json root{{"days", digest.days}, {"until", digest.now}, {"shops", std::move(shops)}};
    // Indents by 2 and keeps non-ASCII text as raw UTF-8. The replace handler puts a replacement
    // character in place of invalid UTF-8 bytes instead of throwing.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string DigestToHtml(const history::Digest& digest) {
    PageWriter page;
    page.Begin("店铺摘要", "section.shop{margin-bottom:30px}ul.counts{padding-left:18px;margin:4px 0}");
    page.Element("h1", "店铺摘要");
    page.Element("p",
                 "最近 " + std::to_string(digest.days) + " 天分析过的店铺，截至 " + LocalTimeText(digest.now) +
                     "：每家店最近两次完整的分析之间的变化。",
                 "class=\"note\"");
    if (digest.shops.empty()) page.Element("p", "这段时间没有分析过店铺。");
    // Sections are numbered from 1 as shop-1, shop-2 and so on. The same number prefixes each of
    // the shop's table ids, so the ids stay unique across the page.
    int index = 0;
    for (const ShopDigest& shop : digest.shops) {
        page.Raw("<section class=\"shop\" id=\"shop-" + std::to_string(++index) + "\" data-shop=\"");
        page.Text(shop.shop.base);
        page.Raw("\">\n<h2>");
        page.Text(shopName(shop));
        page.Raw("</h2>\n<p class=\"note\">");
        page.Link(shop.shop.base, shop.shop.base);
        page.Raw("</p>\n");
        // The section is closed before moving on, so the page's elements stay balanced.
        if (!shop.runs) {
            page.Element("p", "还没有两次完整的分析，无从比较。");
            page.Raw("</section>\n");
            continue;
        }
        const history::RunChanges& changes = shop.changes;
        page.Element("p", LocalTimeText(shop.runs->older.started) + " → " + LocalTimeText(shop.runs->newer.started));
        page.Raw("<ul class=\"counts\">");
        for (const auto& [key, label, count] : {std::tuple{"added", "新上架", changes.added.size()},
                                                std::tuple{"removed", "已下架", changes.removed.size()},
                                                std::tuple{"price-moves", "调价", changes.priceChanged}})
            page.Raw("<li>" + std::string(label) + "：<b data-count=\"" + key + "\">" + std::to_string(count) +
                     "</b> 件</li>");
        page.Raw("</ul>\n");
        const std::string id = "shop-" + std::to_string(index) + "-";
        // An empty list writes neither its heading nor its table. Each cell receives a number for
        // sorting as well as its text: the low price, and the 30-day deals as a double. A missing
        // value is passed as nullopt.
        auto items = [&page, &id](std::string_view title, std::string_view kind, const std::vector<RecordedRow>& rows) {
            if (rows.empty()) return;
            page.Element("h3", title);
            page.Raw(
                "<table class=\"sortable\" id=\"" + id + std::string(kind) +
                "\"><thead><tr><th>标题</th><th data-type=\"number\">摆价</th><th data-type=\"number\">30天成交</th>"
                "</tr></thead><tbody>\n");
            for (const RecordedRow& row : rows) {
                page.Raw("<tr><td>");
                page.Link(row.cell(HistoryCell::Url), itemName(row.cell(HistoryCell::Title), row.key));
                page.Raw("</td>");
                page.NumberCell(row.cell(HistoryCell::Price), row.priceLow);
                page.NumberCell(row.cell(HistoryCell::Deals30),
                                row.deals30 ? std::optional<double>(static_cast<double>(*row.deals30)) : std::nullopt);
                page.Raw("</tr>\n");
            }
            page.Raw("</tbody></table>\n");
        };
        items("新上架", "added", changes.added);
        items("已下架", "removed", changes.removed);
        // Both table writers get the same naming rule as the rest of the page.
        const ChangedItemName name = [](const ChangedItem& item) { return itemName(item.title, item.key); };
        if (changes.priceChanged > 0) page.Element("h3", "调价");
        WritePriceMoves(page, id + "price-moves", changes, name);
        // The growth list is worked out once and used both to decide on the heading and for the
        // table.
        const std::vector<ChangedItem> growth = history::TopDealsGrowth(changes);
        if (!growth.empty()) page.Element("h3", "30天成交增长最多");
        WriteDealsGrowth(page, id + "deals-growth", growth, name);
        page.Raw("</section>\n");
    }
    return page.Finish();
}

}  // namespace rongfan
