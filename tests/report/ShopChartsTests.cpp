/*
 * Checks how item prices are grouped into contiguous price bands and how ComputeShopCharts picks
 * items for its charts. Band width is a round step such as 0.1, 2 or 10, and empty bands between
 * filled ones are kept with zero items, so the bands stay contiguous. The highest price goes into
 * the last band instead of opening a new one, and prices that are not finite fall in no band. With
 * at least twenty prices, a few far above the rest go into one open band after the others. The
 * top-deals list ranks by deal count, breaking ties by list order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ReportFixtures.h"
#include "report/ShopCharts.h"

namespace rongfan {
namespace {

// The third field is the open flag, false here; only the far-higher test expects an open band.
PriceBand band(double low, double high, int items) {
    return PriceBand{low, high, false, items};
}

TEST(PriceBands, RoundBandsHoldEveryPriceOnce) {
    const struct {
        const char* name;
        std::vector<double> prices;
        std::vector<PriceBand> bands;
    } cases[] = {
        {"no price", {}, {}},
        {"one price lies in a round band", {65}, {band(60, 70, 1)}},
        {"the highest price belongs to the last band",
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
         {band(10, 20, 1), band(20, 30, 1), band(30, 40, 1), band(40, 50, 1), band(50, 60, 1), band(60, 70, 1),
          band(70, 80, 1), band(80, 90, 1), band(90, 100, 1), band(100, 110, 1), band(110, 120, 2)}},
        {"cents count",
         {0.5, 0.99, 1.25},
         {band(0.5, 0.6, 1), band(0.6, 0.7, 0), band(0.7, 0.8, 0), band(0.8, 0.9, 0), band(0.9, 1.0, 1),
          band(1.0, 1.1, 0), band(1.1, 1.2, 0), band(1.2, 1.3, 1)}},
        {"a price that is not a number is in no band",
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 8},
         {band(8, 9, 1)}},
    };
    // The "highest price" case shows the closing rule: 120 lands in the 110 to 120 band, which
    // then holds two items, and no 120 to 130 band exists.
    for (const auto& c : cases)
        EXPECT_EQ(PriceBands(c.prices), c.bands) << c.name;
}

// A few prices far above the rest get an open band of their own, so the
// bands of the usual prices stay readable.
TEST(PriceBands, FarHigherPricesGetAnOpenBand) {
    // Nineteen prices from 10 to 28 plus 1000 make twenty. Expected: ten bands of width 2 from 10
    // to 30; the first nine hold two prices each (10 and 11, 12 and 13, and so on), the tenth
    // holds only 28, and the open band starting at 30 holds 1000.
    std::vector<double> prices;
    for (int yuan = 10; yuan <= 28; ++yuan)
        prices.push_back(yuan);
    prices.push_back(1000);
    const std::vector<PriceBand> bands = PriceBands(prices);
    ASSERT_EQ(bands.size(), 11u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(bands[i], band(10 + 2.0 * static_cast<double>(i), 12 + 2.0 * static_cast<double>(i), i < 9 ? 2 : 1))
            << i;
    }
    EXPECT_TRUE(bands.back().open);
    EXPECT_EQ(bands.back().low, 30);
    EXPECT_EQ(bands.back().items, 1);

    // Fewer than twenty prices: no band of its own, whatever the spread.
    prices.erase(prices.begin());
    for (const PriceBand& b : PriceBands(prices))
        EXPECT_FALSE(b.open);
}

TEST(PriceBands, ManyPricesMakeAtMostADozenContiguousBands) {
    std::vector<double> prices;
    // The fmod keeps 5000 prices between 3.33 and about 4324, spread over the whole range.
    for (int i = 0; i < 5000; ++i)
        prices.push_back(3.33 + std::fmod(i * 7.77, 4321.0));
    const std::vector<PriceBand> bands = PriceBands(prices);
    ASSERT_FALSE(bands.empty());
    // Up to twelve ordinary bands plus a possible open band.
    EXPECT_LE(bands.size(), 13u);
    int items = 0;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        items += bands[i].items;
        if (i > 0) {
            EXPECT_DOUBLE_EQ(bands[i].low, bands[i - 1].high) << i;
        }
    }
    // Each price is counted exactly once, and each band starts where the one before it ends.
    EXPECT_EQ(items, 5000);
    EXPECT_LE(bands.front().low, 3.33);
}

TEST(ShopCharts, TopDealsMostFirstTiesInListOrder) {
    // Columns are index, title, price, collections and deals over 30 days; only the first five are
    // set.
    const std::vector<ResultCells> rows = testing::Cells({
        {"1", "a", "10.00", "", "5"},
        {"2", "b", "20.00", "", "9"},
        {"3", "c", "276.00-856.00", "", "9"},
        {"4", "d", "30.00", "", "0"},
        {"5", "e", "", "", "12"},
        {"6", "f", "40.00", "", ""},
        {"7", "g", "50.00", "", "-"},
        {"8", "h", "60.00", "", "-3"},
    });
    const ShopCharts charts = ComputeShopCharts(rows, 3);
    ASSERT_EQ(charts.topDeals.size(), 3u);
    // e has the most deals and ranks first even though it has no price; b and c tie at 9, and b
    // comes first because it is earlier in the list.
    EXPECT_EQ(charts.topDeals[0].title, "e");
    EXPECT_EQ(charts.topDeals[1].title, "b");
    EXPECT_EQ(charts.topDeals[2].title, "c");
    // A price range charts at its low end.
    EXPECT_EQ(charts.topDeals[2].price, 276.0);

    // Every item with a price and a count of deals, in list order.
    std::vector<std::string> dots;
    for (const ChartItem& item : charts.dealsByPrice)
        dots.push_back(item.title);
    // d counts with zero deals, but e (no price), f (empty), g ("-") and h ("-3") have no usable
    // count or price and are left out.
    EXPECT_EQ(dots, (std::vector<std::string>{"a", "b", "c", "d"}));

    int banded = 0;
    for (const PriceBand& b : charts.priceBands)
        banded += b.items;
    // Seven rows have a price, c's range included; only e has none.
    EXPECT_EQ(banded, 7);  // every row with a price
}

}  // namespace
}  // namespace rongfan
