/*
 * Turns result rows into chart data. ComputeShopCharts parses each row's price and 30-day deals,
 * then collects the top sellers, the items that have both numbers, and every price. PriceBands
 * works in whole cents. With enough prices, it moves a few far-high ones into an open band. It
 * then tries the widths from bandWidths in ascending order until the closed bands number at most
 * MaxBands. Each price is placed in the band found by dividing its offset from the first band's
 * start by the width.
 */
#include "report/ShopCharts.h"

#include <algorithm>
#include <cmath>

#include "search/ItemNumbers.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

constexpr std::int64_t MaxBands = 12;
// With this many prices or more, the few far above the rest get a band of their own.
constexpr std::size_t OutlierMinimum = 20;
// A price is far above the rest when it is more than this many times the 95th percentile.
constexpr std::int64_t OutlierFactor = 3;

// Band widths in cents: 1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, ...
std::vector<std::int64_t> bandWidths() {
    std::vector<std::int64_t> widths;
    for (std::int64_t power = 1; power <= 1'000'000'000'000; power *= 10) {
        widths.push_back(power);
        widths.push_back(2 * power);
        // A 2.5-cent width is not a whole cent, so the 2.5 step starts at 25 cents. Power 1 gives
        // 1, 2, 5; power 10 gives 10, 20, 25, 50.
        if (power >= 10) widths.push_back(power * 5 / 2);
        widths.push_back(5 * power);
    }
    std::sort(widths.begin(), widths.end());
    return widths;
}

// Rounds down toward negative infinity, because integer division truncates toward zero:
// floorTo(65, 10) is 60, and floorTo(-65, 10) gives q = -6 and a nonzero remainder, so -70.
std::int64_t floorTo(std::int64_t value, std::int64_t step) {
    const std::int64_t q = value / step;
    return (value % step != 0 && value < 0 ? q - 1 : q) * step;
}

}  // namespace

std::vector<PriceBand> PriceBands(std::vector<double> prices) {
    std::vector<std::int64_t> cents;
    cents.reserve(prices.size());
    for (const double price : prices)
        if (std::isfinite(price) && std::fabs(price) < 1e13) cents.push_back(std::llround(price * 100));
    if (cents.empty()) return {};
    std::sort(cents.begin(), cents.end());
    const std::int64_t lowest = cents.front();
    std::int64_t top = cents.back();
    bool open = false;
    if (cents.size() >= OutlierMinimum) {
        // The 95th percentile by index: with 20 prices, (19 * 95) / 100 = 18, the 19th smallest. A
        // zero or negative value would make the "three times" test meaningless, hence usual > 0.
        const std::int64_t usual = cents[(cents.size() - 1) * 95 / 100];
        if (usual > 0 && top > OutlierFactor * usual) {
            top = usual;
            open = true;
        }
    }

    std::int64_t width = 1;
    std::int64_t start = lowest;
    std::int64_t count = 1;
    // One price: one band of a round width around it (65.00 lies in 60 to 70).
    if (lowest == top) {
        // Grows the width by tens while it still fits under the price: 6500 cents gives width 1000
        // and start 6000, one band from 60.00 to 70.00.
        while (width * 10 <= std::max<std::int64_t>(lowest, 1))
            width *= 10;
        start = floorTo(lowest, width);
    }
    for (const std::int64_t candidate : bandWidths()) {
        if (lowest == top) break;
        width = candidate;
        start = floorTo(lowest, width);
        // count is the ceiling of (top - start) / width, at least 1. For prices 12.34 to 56.78,
        // width 250 gives start 1000 and 19 bands, too many; width 500 gives start 1000 and (4678
        // + 499) / 500 = 10 bands, 10.00 to 60.00. If no width yields MaxBands or fewer, the last
        // width tried is kept with its larger count.
        count = std::max<std::int64_t>(1, (top - start + width - 1) / width);
        // A band [a, a + width) holds `top` only when top < a + width.
        if (open && start + count * width == top) ++count;
        if (count <= MaxBands) break;
    }
    const std::int64_t end = start + count * width;

    std::vector<PriceBand> bands;
    for (std::int64_t i = 0; i < count; ++i)
        bands.push_back(PriceBand{static_cast<double>(start + i * width) / 100.0,
                                  static_cast<double>(start + (i + 1) * width) / 100.0, false, 0});
    // The open band has low and high both at the end of the closed bands; the open flag, not its
    // width, marks it.
    if (open) bands.push_back(PriceBand{static_cast<double>(end) / 100.0, static_cast<double>(end) / 100.0, true, 0});
    for (const std::int64_t cent : cents) {
        // Only prices at or above the closed bands' end go to the open band, which is always last
        // in the vector.
        if (open && cent >= end) {
            ++bands.back().items;
            continue;
        }
        // The clamp places a top price that lies exactly on the last boundary into the last closed
        // band, which is why that band also holds its high.
        const std::int64_t index = std::min((cent - start) / width, count - 1);
        ++bands[static_cast<std::size_t>(index)].items;
    }
    return bands;
}

ShopCharts ComputeShopCharts(const std::vector<ResultCells>& rows, std::size_t top) {
    ShopCharts charts;
    std::vector<ChartItem> withDeals;
    std::vector<double> prices;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ResultCells& cells = rows[i];
        const std::optional<PriceRange> price = ParsePrice(cells[ColumnSlot(ResultColumn::Price)]);
        const std::optional<std::int64_t> deals = ParseCount(cells[ColumnSlot(ResultColumn::Deals30)]);
        // A row with neither a price nor a deal count appears in no chart. A row with only one of
        // them still counts toward that chart.
        if (!price && !deals) continue;
        ChartItem item;
        item.row = static_cast<int>(i);
        item.title = GbkToUtf8(cells[ColumnSlot(ResultColumn::Title)]);
        item.url = GbkToUtf8(cells[ColumnSlot(ResultColumn::Url)]);
        // For a price range only its low end is used, both for the item and for the bands.
        item.price = price ? price->low : 0;
        item.deals30 = deals.value_or(0);
        if (price) prices.push_back(price->low);
        // The copy into withDeals must come before the move on the next line, which empties item.
        if (deals && *deals > 0) withDeals.push_back(item);
        if (price && deals && *deals >= 0) charts.dealsByPrice.push_back(std::move(item));
    }
    // stable_sort keeps list order among items with equal deals. Truncating to top afterwards
    // means a top of 0 leaves the list empty.
    std::stable_sort(withDeals.begin(), withDeals.end(),
                     [](const ChartItem& a, const ChartItem& b) { return a.deals30 > b.deals30; });
    if (withDeals.size() > top) withDeals.resize(top);
    charts.topDeals = std::move(withDeals);
    charts.priceBands = PriceBands(std::move(prices));
    return charts;
}

}  // namespace rongfan
