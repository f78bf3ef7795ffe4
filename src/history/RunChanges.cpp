/*
 * Compares two runs of a shop item by item. MatchByKey pairs rows by key and reports each as
 * added, kept or removed through three callbacks. CompareRuns builds full change records from
 * whole rows, while CountChanges reuses the same matching on key and price pairs to give only the
 * counts. A cell is judged changed by its text; the parsed numbers only supply the deltas.
 */
#include "history/RunChanges.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace rongfan::history {
namespace {

// Prices are in yuan with two decimals; a difference of binary fractions
// (12.30 - 10.10) must still read 2.2, not 2.2000000000000011.
std::optional<double> CentDelta(std::optional<double> older, std::optional<double> newer) {
    // A price cell whose text changed but did not parse in one run still counts as changed, with
    // no delta.
    if (!older || !newer) return std::nullopt;
    // Scaling to cents, rounding to a whole number and dividing back keeps two decimals: a rise
    // from 9.99 to 10.00 reads 0.01.
    return std::round((*newer - *older) * 100.0) / 100.0;
}

std::optional<PriceChange> ComparePrice(const RecordedRow& older, const RecordedRow& newer) {
    const std::string& was = older.cell(HistoryCell::Price);
    const std::string& is = newer.cell(HistoryCell::Price);
    // Texts are compared, not numbers, so "12.30" against "12.3" counts as a change even though
    // the parsed prices agree.
    if (was == is) return std::nullopt;
    return PriceChange{was,
                       is,
                       older.priceLow,
                       older.priceHigh,
                       newer.priceLow,
                       newer.priceHigh,
                       CentDelta(older.priceLow, newer.priceLow),
                       CentDelta(older.priceHigh, newer.priceHigh)};
}

std::optional<CountChange> CompareCount(const RecordedRow& older, const RecordedRow& newer, HistoryCell cell,
                                        std::optional<std::int64_t> RecordedRow::*number) {
    const std::string& was = older.cell(cell);
    const std::string& is = newer.cell(cell);
    if (was == is) return std::nullopt;
    const std::optional<std::int64_t> oldValue = older.*number;
    const std::optional<std::int64_t> newValue = newer.*number;
    std::optional<std::int64_t> delta;
    // Example: 120 then 95 gives -25; if either text did not parse, the change is still reported
    // with an empty delta.
    if (oldValue && newValue) delta = *newValue - *oldValue;
    return CountChange{was, is, oldValue, newValue, delta};
}

// Pairs the items of two runs by key, an item listed twice counting once at
// its first position: `added(row)` and `kept(was, row)` in the newer run's
// order, then `removed(row)` in the older run's order.
template <class Row, class Added, class Kept, class Removed>
void MatchByKey(const std::vector<Row>& older, const std::vector<Row>& newer, Added added, Kept kept, Removed removed) {
    // The map holds views of the rows' keys and pointers into `older`, so both vectors must
    // outlive the call unchanged.
    std::unordered_map<std::string_view, const Row*> olderByKey;
    olderByKey.reserve(older.size());
    for (const Row& row : older)
        olderByKey.try_emplace(row.key, &row);
    std::unordered_set<std::string_view> newerKeys;
    newerKeys.reserve(newer.size());
    for (const Row& row : newer) {
        // A key already seen in the newer run is skipped, so its duplicates are neither added nor
        // compared again.
        if (!newerKeys.insert(row.key).second) continue;
        const auto found = olderByKey.find(row.key);
        if (found == olderByKey.end())
            added(row);
        else
            kept(*found->second, row);
    }
    for (const Row& row : older)
        if (olderByKey.at(row.key) == &row && !newerKeys.contains(row.key)) removed(row);
}

}  // namespace

RunChanges CompareRuns(const std::vector<RecordedRow>& older, const std::vector<RecordedRow>& newer) {
    RunChanges changes;
    // A changed item is large; room for every kept item spares moving the
    // ones already made each time the list would grow.
    changes.changed.reserve(std::min(older.size(), newer.size()));
    MatchByKey(
        older, newer, [&](const RecordedRow& row) { changes.added.push_back(row); },
        [&](const RecordedRow& was, const RecordedRow& row) {
            ChangedItem item;
            item.price = ComparePrice(was, row);
            item.collections = CompareCount(was, row, HistoryCell::Collections, &RecordedRow::collections);
            item.deals30 = CompareCount(was, row, HistoryCell::Deals30, &RecordedRow::deals30);
            item.received30 = CompareCount(was, row, HistoryCell::Received30, &RecordedRow::received30);
            item.reviews = CompareCount(was, row, HistoryCell::Reviews, &RecordedRow::reviews);
            // Items whose watched cells all read the same are dropped before the identity fields
            // are copied in.
            if (!item.price && !item.collections && !item.deals30 && !item.received30 && !item.reviews) return;
            item.key = row.key;
            item.title = row.cell(HistoryCell::Title);
            item.url = row.cell(HistoryCell::Url);
            item.oldPosition = was.position;
            item.newPosition = row.position;
            if (item.price) ++changes.priceChanged;
            changes.changed.push_back(std::move(item));
        },
        [&](const RecordedRow& row) { changes.removed.push_back(row); });
    return changes;
}

ChangeCounts CountChanges(const std::vector<KeyedPrice>& older, const std::vector<KeyedPrice>& newer) {
    ChangeCounts counts;
    MatchByKey(
        older, newer, [&](const KeyedPrice&) { ++counts.added; },
        [&](const KeyedPrice& was, const KeyedPrice& row) {
            // Compares the price text exactly as ComparePrice does, so both functions give the
            // same priceChanged.
            if (was.price != row.price) ++counts.priceChanged;
        },
        [&](const KeyedPrice&) { ++counts.removed; });
    return counts;
}

}  // namespace rongfan::history
