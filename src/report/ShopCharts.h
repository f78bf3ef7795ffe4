#pragma once
// What the charts of a shop show, computed once from the rows: the analysis
// page draws them as SVG (ChartSvg.h) and the desktop window may draw the same
// data its own way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "search/ResultTable.h"

namespace rongfan {

struct ChartItem {
    int row = 0;        // the item's place in the list, from 0
    std::string title;  // UTF-8, as harvested
    std::string url;    // UTF-8, as harvested
    double price = 0;   // the lowest price
    std::int64_t deals30 = 0;
};

// Prices from `low` up to but not including `high`; the last closed band also
// holds `high`. An open band holds every price from `low` up: the few prices
// far above the others, which would squeeze every other band into one.
struct PriceBand {
    double low = 0;
    double high = 0;
    bool open = false;
    int items = 0;
    friend bool operator==(const PriceBand&, const PriceBand&) = default;
};

struct ShopCharts {
    // The items with the most 30-day deals (more than none), most first; ties in list order.
    std::vector<ChartItem> topDeals;
    // How many items are listed at each price (their lowest), in bands of a
    // round width, lowest first; an item without a price is in none.
    std::vector<PriceBand> priceBands;
    // Every item with both a price and a number of 30-day deals, in list order.
    std::vector<ChartItem> dealsByPrice;
};

inline constexpr std::size_t TopDealsCount = 20;

ShopCharts ComputeShopCharts(const std::vector<ResultCells>& rows, std::size_t top = TopDealsCount);

// The bands for `prices` (in any order): at most about a dozen, of a width of
// 1, 2, 2.5 or 5 times a power of ten (at least a cent), starting at a
// multiple of the width.
std::vector<PriceBand> PriceBands(std::vector<double> prices);

}  // namespace rongfan
