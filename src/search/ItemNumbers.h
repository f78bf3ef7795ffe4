#pragma once
// The numbers a result row's cells hold, parsed beside the texts (never
// instead of them): sorting, totals, changes between runs and the history
// read these. A cell that is empty or not a number gives no value.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "search/Columns.h"

namespace rongfan {

struct PriceRange {
    double low = 0;
    double high = 0;
    friend bool operator==(const PriceRange&, const PriceRange&) = default;
};

struct ItemNumbers {
    std::optional<double> priceLow;
    std::optional<double> priceHigh;
    std::optional<std::int64_t> collections;
    std::optional<std::int64_t> deals30;
    std::optional<std::int64_t> received30;
    std::optional<std::int64_t> reviews;
    friend bool operator==(const ItemNumbers&, const ItemNumbers&) = default;
};

// "65.00" gives 65 to 65; "276.00-856.00" (the harvester removes the blanks
// of "276.00 - 856.00") gives both ends. Anything else gives nothing.
std::optional<PriceRange> ParsePrice(std::string_view cell);
// A whole number of digits, with an optional sign; nothing for anything else.
std::optional<std::int64_t> ParseCount(std::string_view cell);

ItemNumbers ParseItemNumbers(const std::array<std::string, ResultColumnCount>& cells);

}  // namespace rongfan
