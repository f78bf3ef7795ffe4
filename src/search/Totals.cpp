/*
 * Sums the 30-day deals and the estimated turnover of a list of items, and finds the median of
 * their lowest prices.
 */
#include "search/Totals.h"

#include <algorithm>

namespace rongfan {

Totals ComputeTotals(const std::vector<ItemNumbers>& items) {
    Totals totals;
    std::vector<double> prices;
    prices.reserve(items.size());
    for (const ItemNumbers& item : items) {
        ++totals.items;
        if (item.priceLow) prices.push_back(*item.priceLow);
        // An item with no deals count still gives its price to the median, but adds nothing to the
        // sums.
        if (!item.deals30) continue;
        totals.deals30 += *item.deals30;
        if (*item.deals30 > 0) ++totals.itemsWithDeals;
        if (item.priceLow) totals.estimatedTurnover += *item.priceLow * static_cast<double>(*item.deals30);
    }
    if (!prices.empty()) {
        const std::size_t middle = prices.size() / 2;
        // nth_element puts the upper middle value at `middle` with every smaller one before it,
        // and for an even count the lower middle is the largest of those. For prices 3, 1, 4, 2,
        // middle is 2, prices[2] becomes 3, the largest before it is 2, and the median is 2.5.
        std::nth_element(prices.begin(), prices.begin() + static_cast<std::ptrdiff_t>(middle), prices.end());
        double median = prices[middle];
        if (prices.size() % 2 == 0) {
            const double below =
                *std::max_element(prices.begin(), prices.begin() + static_cast<std::ptrdiff_t>(middle));
            median = (below + median) / 2;
        }
        totals.medianPrice = median;
    }
    return totals;
}

}  // namespace rongfan
