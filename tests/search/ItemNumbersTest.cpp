/*
 * Runs a table of cell strings through ParsePrice, ParseCount and ParseItemNumbers as one
 * parameterized suite. A price is an unsigned decimal or a low-high pair of them. A count is a
 * whole number with at most one sign that fits in std::int64_t. So "-3" is a count but not a
 * price, and "65.00" is a price but not a count. ParseItemNumbers is checked to send the Price
 * cell into priceLow and priceHigh and each count column through ParseCount into its own field.
 */
#include "search/ItemNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace rongfan {
namespace {

using Price = std::optional<PriceRange>;
using Count = std::optional<std::int64_t>;

// Every form a cell takes, read as a price and as a count. What is not a
// number, whole and alone, gives no value: sorting and totals then leave the
// item out instead of reading a wrong figure.
struct NumberCase {
    const char* name;
    std::string cell;
    // The expected ParsePrice result. A single price gives equal ends, for example "65.00" gives
    // {65, 65}.
    Price price;
    // The expected ParseCount result. The range ends at the int64 limits: "9223372036854775807" is
    // read, and one more gives nullopt.
    Count count;
};

// Test names and failure messages show the case by its name.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

const NumberCase numberCases[] = {
    {"price", "65.00", PriceRange{65, 65}, std::nullopt},
    {"price_range", "276.00-856.00", PriceRange{276, 856}, std::nullopt},
    {"price_of_whole_units", "699", PriceRange{699, 699}, 699},
    {"zero", "0", PriceRange{0, 0}, 0},
    {"count", "562", PriceRange{562, 562}, 562},
    {"leading_zeros", "0012", PriceRange{12, 12}, 12},
    {"empty_cell", "", std::nullopt, std::nullopt},
    {"page_placeholder", "-", std::nullopt, std::nullopt},
    {"ten_thousands_sign", "1.2\xCD\xF2", std::nullopt, std::nullopt},  // 1.2万
    {"full_width_digits", "\xA3\xB1\xA3\xB2", std::nullopt, std::nullopt},
    {"leading_blank", " 5", std::nullopt, std::nullopt},
    {"trailing_blank", "5 ", std::nullopt, std::nullopt},
    {"range_with_blanks", "276.00 - 856.00", std::nullopt, std::nullopt},
    {"digits_then_letters", "12abc", std::nullopt, std::nullopt},
    {"currency_sign",
     "\xA3\xA4"
     "65",
     std::nullopt, std::nullopt},  // ￥65
    {"negative", "-3", std::nullopt, -3},
    {"negative_zero", "-0", std::nullopt, 0},
    {"plus_sign", "+7", std::nullopt, 7},
    {"sign_alone", "+", std::nullopt, std::nullopt},
    {"two_signs", "--1", std::nullopt, std::nullopt},
    {"lone_point", ".", std::nullopt, std::nullopt},
    {"point_without_fraction", "1.", std::nullopt, std::nullopt},
    {"point_without_whole", ".5", std::nullopt, std::nullopt},
    {"two_points", "1.2.3", std::nullopt, std::nullopt},
    {"exponent", "1e3", std::nullopt, std::nullopt},
    {"hexadecimal", "0x10", std::nullopt, std::nullopt},
    {"infinity", "inf", std::nullopt, std::nullopt},
    {"not_a_number", "nan", std::nullopt, std::nullopt},
    {"range_without_high", "276.00-", std::nullopt, std::nullopt},
    {"range_of_three", "1-2-3", std::nullopt, std::nullopt},
    {"largest_count", "9223372036854775807", PriceRange{9223372036854775807.0, 9223372036854775807.0},
     std::numeric_limits<std::int64_t>::max()},
    {"count_past_the_largest", "9223372036854775808", PriceRange{9223372036854775808.0, 9223372036854775808.0},
     std::nullopt},
    {"smallest_count", "-9223372036854775808", std::nullopt, std::numeric_limits<std::int64_t>::min()},
    {"price_past_every_double", std::string(400, '9'), std::nullopt, std::nullopt},
};

class CellNumbers : public ::testing::TestWithParam<NumberCase> {};

// Each case checks the two parsers on their own, then checks them again through a whole row, so
// ParseItemNumbers must agree with them cell for cell.
TEST_P(CellNumbers, ReadAsPriceCountAndRow) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(ParsePrice(c.cell), c.price);
    EXPECT_EQ(ParseCount(c.cell), c.count);

    // A row holding the cell in its price and in every count column; the other
    // columns hold numbers too, and are not read.
    std::array<std::string, ResultColumnCount> cells;
    cells.fill("1");
    for (const ResultColumn column : {ResultColumn::Price, ResultColumn::Collections, ResultColumn::Deals30,
                                      ResultColumn::Received30, ResultColumn::Reviews})
        cells[ColumnSlot(column)] = c.cell;
    // A default ItemNumbers has every field empty, and only the fields this cell yields are filled
    // in.
    ItemNumbers expected;
    // When the cell is no price, priceLow and priceHigh stay empty. For example, "-3" leaves both
    // unset while every count field becomes -3.
    if (c.price) {
        expected.priceLow = c.price->low;
        expected.priceHigh = c.price->high;
    }
    // All four count columns are read as counts, so they share the case's count.
    expected.collections = expected.deals30 = expected.received30 = expected.reviews = c.count;
    EXPECT_EQ(ParseItemNumbers(cells), expected);
}

// The last argument names each test after its case, so every case name must be letters, digits and
// underscores only, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cells, CellNumbers, ::testing::ValuesIn(numberCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ParseItemNumbers, EachColumnFromItsOwnCell) {
    // Column order is Index, Title, Price, Collections, Deals30, Received30, Reviews, Url,
    // Picture. Here Received30 is the empty cell.
    std::array<std::string, ResultColumnCount> cells = {"1", "T", "9.90", "562", "123", "", "3264", "u", "p"};
    ItemNumbers expected;
    // "9.90" parses to the same double as the literal 9.9, so exact equality holds.
    expected.priceLow = 9.9;
    expected.priceHigh = 9.9;
    expected.collections = 562;
    expected.deals30 = 123;
    // received30 is left unset because its empty cell yields no count.
    expected.reviews = 3264;
    EXPECT_EQ(ParseItemNumbers(cells), expected);
}

}  // namespace
}  // namespace rongfan
