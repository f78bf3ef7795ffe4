#pragma once
// What changed in a shop between two of its runs, item by item.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryTypes.h"

namespace rongfan::history {

// A price cell whose text differs between the runs. The deltas (new minus
// old, rounded to the cent) are there only where both runs have the number.
struct PriceChange {
    std::string oldText;
    std::string newText;
    std::optional<double> oldLow, oldHigh, newLow, newHigh;
    std::optional<double> lowDelta, highDelta;

    bool operator==(const PriceChange&) const = default;
};

// A counter cell (collections, 30-day deals, 30-day received, reviews) whose
// text differs; the delta only where both texts are numbers.
struct CountChange {
    std::string oldText;
    std::string newText;
    std::optional<std::int64_t> oldValue, newValue;
    std::optional<std::int64_t> delta;

    bool operator==(const CountChange&) const = default;
};

// An item in both runs with at least one of its watched cells changed.
struct ChangedItem {
    std::string key;
    std::string title;  // as in the newer run
    std::string url;    // as in the newer run
    std::int64_t oldPosition = 0;
    std::int64_t newPosition = 0;
    std::optional<PriceChange> price;
    std::optional<CountChange> collections;
    std::optional<CountChange> deals30;
    std::optional<CountChange> received30;
    std::optional<CountChange> reviews;

    bool operator==(const ChangedItem&) const = default;
};

struct RunChanges {
    std::vector<RecordedRow> added;    // in the newer run only, in its order
    std::vector<RecordedRow> removed;  // in the older run only, in its order
    std::vector<ChangedItem> changed;  // in the newer run's order
    std::size_t priceChanged = 0;      // how many of `changed` have a price change
};

// How many items are new, removed and changed in price, without the rows: what
// a search's last line says, read from two columns instead of whole rows.
struct ChangeCounts {
    std::size_t added = 0;
    std::size_t removed = 0;
    std::size_t priceChanged = 0;

    bool operator==(const ChangeCounts&) const = default;
};

// An item's key and price cell, all that counting the changes needs.
struct KeyedPrice {
    std::string key;
    std::string price;
};

// Matches the rows of two runs by item key. An item listed twice in a run
// counts once, at its first position. Title, address and picture are not
// compared: they say which item it is, not how it is doing.
RunChanges CompareRuns(const std::vector<RecordedRow>& older, const std::vector<RecordedRow>& newer);

// The counts CompareRuns gives, matched the same way.
ChangeCounts CountChanges(const std::vector<KeyedPrice>& older, const std::vector<KeyedPrice>& newer);

}  // namespace rongfan::history
