/*
 * Writes the two change tables that more than one page shares. Each function returns before
 * writing when there is nothing to show; otherwise it writes one sortable table whose rows link
 * the item's address under the caller's name and pair each shown text with a numeric sort value.
 * Callers write their own headings.
 */
#include "report/ChangeSections.h"

#include "report/Figures.h"

namespace rongfan {

using history::ChangedItem;

void WritePriceMoves(PageWriter& page, std::string_view tableId, const history::RunChanges& changes,
                     const ChangedItemName& name) {
    // The guard uses the count, while the loop walks all changed items and skips those whose price
    // did not change.
    if (changes.priceChanged == 0) return;
    page.Raw("<table id=\"" + std::string(tableId) +
             "\" class=\"sortable\"><thead><tr><th>标题</th><th data-type=\"number\">原摆价</th>"
             "<th data-type=\"number\">现摆价</th><th data-type=\"number\">变化（最低价）</th></tr></thead><tbody>\n");
    for (const ChangedItem& item : changes.changed) {
        if (!item.price) continue;
        page.Raw("<tr><td>");
        page.Link(item.url, name(item));
        page.Raw("</td>");
        page.NumberCell(item.price->oldText, item.price->oldLow);
        page.NumberCell(item.price->newText, item.price->newLow);
        const std::optional<double> delta = item.price->lowDelta;
        // The move cell shows "-" without a delta, and its class is "up" or "down" by sign, empty
        // at zero.
        page.NumberCell(delta ? SignedMoney(*delta) : "-", delta,
                        delta && *delta > 0 ? "up" : (delta && *delta < 0 ? "down" : ""));
        page.Raw("</tr>\n");
    }
    page.Raw("</tbody></table>\n");
}

void WriteDealsGrowth(PageWriter& page, std::string_view tableId, const std::vector<ChangedItem>& growth,
                      const ChangedItemName& name) {
    if (growth.empty()) return;
    page.Raw("<table id=\"" + std::string(tableId) +
             "\" class=\"sortable\"><thead><tr><th>标题</th><th data-type=\"number\">上次</th>"
             "<th data-type=\"number\">本次</th><th data-type=\"number\">增长</th></tr></thead><tbody>\n");
    for (const ChangedItem& item : growth) {
        page.Raw("<tr><td>");
        page.Link(item.url, name(item));
        page.Raw("</td>");
        // Every item is dereferenced for its deals change with old, new and delta, as the header
        // requires of `growth`; the growth cell is always marked "up".
        page.NumberCell(item.deals30->oldText, static_cast<double>(*item.deals30->oldValue));
        page.NumberCell(item.deals30->newText, static_cast<double>(*item.deals30->newValue));
        page.NumberCell(SignedCount(*item.deals30->delta), static_cast<double>(*item.deals30->delta), "up");
        page.Raw("</tr>\n");
    }
    page.Raw("</tbody></table>\n");
}

}  // namespace rongfan
