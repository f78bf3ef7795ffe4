#pragma once
// What a list of items comes to, as the window's summary line and the analysis
// page show it. Cells that are empty or not numbers count as items but add
// nothing to the sums.
#include <cstdint>
#include <optional>
#include <vector>

#include "search/ItemNumbers.h"

namespace rongfan {

struct Totals {
    int items = 0;
    int itemsWithDeals = 0;    // 30-day deals above 0
    std::int64_t deals30 = 0;  // the sum of the 30-day deals
    // An estimate: each item's lowest price times its 30-day deals, summed.
    // A shop's real turnover differs (discounts, the price the deals were made at).
    double estimatedTurnover = 0;
    std::optional<double> medianPrice;  // of the lowest prices; nothing without a price

    friend bool operator==(const Totals&, const Totals&) = default;
};

Totals ComputeTotals(const std::vector<ItemNumbers>& items);

}  // namespace rongfan
