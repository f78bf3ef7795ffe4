/*
 * Builds a digest by asking the store for the shops run within the period and, for each, the
 * changes between its last two complete runs; TopDealsGrowth ranks changed items by their 30-day
 * deals delta. Any store error ends the whole digest.
 */
#include "history/Digest.h"

#include <algorithm>

#include "history/HistoryTime.h"

namespace rongfan::history {

std::vector<ChangedItem> TopDealsGrowth(const RunChanges& changes, std::size_t count) {
    std::vector<ChangedItem> growth;
    for (const ChangedItem& item : changes.changed)
        if (item.deals30 && item.deals30->delta && *item.deals30->delta > 0) growth.push_back(item);
    std::stable_sort(growth.begin(), growth.end(),
                     [](const ChangedItem& a, const ChangedItem& b) { return *a.deals30->delta > *b.deals30->delta; });
    if (growth.size() > count) growth.resize(count);
    return growth;
}

HistoryResult<Digest> BuildDigest(HistoryStore& store, int days, std::optional<std::string_view> now) {
    Digest digest;
    digest.days = days;
    digest.now = now ? std::string(*now) : HistoryTimestampNow();
    auto shops = store.ShopsRunWithin(days, digest.now);
    if (!shops) return shops.error();
    for (ShopInfo& shop : *shops) {
        ShopDigest entry;
        auto pair = store.LastTwoCompleteRuns(shop.base);
        if (!pair) return pair.error();
        // A shop with fewer than two complete runs still gets an entry, with no runs and empty
        // changes.
        if (*pair) {
            auto changes = store.Changes((*pair)->older.id, (*pair)->newer.id);
            if (!changes) return changes.error();
            entry.changes = std::move(*changes);
            entry.runs = std::move(**pair);
        }
        entry.shop = std::move(shop);
        digest.shops.push_back(std::move(entry));
    }
    return digest;
}

}  // namespace rongfan::history
