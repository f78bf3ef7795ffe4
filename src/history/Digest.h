#pragma once
// What changed in the shops one watches: for every shop with a run in a
// period, the changes between its last two complete runs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/HistoryStore.h"

namespace rongfan::history {

struct ShopDigest {
    ShopInfo shop;
    // Its last two complete runs and what changed between them; nothing when
    // the shop has fewer than two complete runs.
    std::optional<RunPair> runs;
    RunChanges changes;
};

struct Digest {
    int days = 0;
    std::string now;                // UTC: the end of the period
    std::vector<ShopDigest> shops;  // the most recently run first
};

// How many items whose 30-day deals grew most a digest or a page lists.
inline constexpr std::size_t TopGrowthCount = 10;

// The items of `changes` whose 30-day deals grew, most first (ties in the
// newer run's order), at most `count`.
std::vector<ChangedItem> TopDealsGrowth(const RunChanges& changes, std::size_t count = TopGrowthCount);

// The digest of the shops with a run started in the `days` days before `now`
// (default: the present).
HistoryResult<Digest> BuildDigest(HistoryStore& store, int days, std::optional<std::string_view> now = std::nullopt);

}  // namespace rongfan::history
