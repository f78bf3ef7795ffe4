/*
 * Turns the text cells of a finished row into numbers: prices become a low-to-high range of
 * decimals and counts become signed 64-bit integers. Each is parsed strictly, so any stray
 * character gives no value rather than a guess.
 */
#include "search/ItemNumbers.h"

#include <charconv>

namespace rongfan {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number of the form the marketplace writes prices in: digits, and
// at most one point followed by digits. No sign, exponent or blank.
std::optional<double> parseDecimal(std::string_view text) {
    // Splits at the first point. A second point lands in the fraction and fails the digit check,
    // so "1.2.3" gives nothing; "5.", ".5" and an empty cell give nothing too.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return std::nullopt;
    for (const char c : whole)
        if (!isDigit(c)) return std::nullopt;
    for (const char c : fraction)
        if (!isDigit(c)) return std::nullopt;
    double value = 0;
    // from_chars still runs after the checks, to turn the digits into a value and to report a
    // value beyond double's range as an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<PriceRange> ParsePrice(std::string_view cell) {
    // Only the first dash splits: in "1-2-3" the part "2-3" goes to parseDecimal and fails. The
    // ends are not checked for order, so "9-1" gives low 9 and high 1.
    const std::size_t dash = cell.find('-');
    if (dash == std::string_view::npos) {
        const auto value = parseDecimal(cell);
        if (!value) return std::nullopt;
        return PriceRange{*value, *value};
    }
    const auto low = parseDecimal(cell.substr(0, dash));
    const auto high = parseDecimal(cell.substr(dash + 1));
    if (!low || !high) return std::nullopt;
    return PriceRange{*low, *high};
}

std::optional<std::int64_t> ParseCount(std::string_view cell) {
    std::string_view digits = cell;
    // The sign is skipped only for the digit check; a lone "-" or "+" leaves nothing and gives no
    // value.
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (!isDigit(c)) return std::nullopt;
    // from_chars takes a leading minus but not a plus.
    if (cell.front() == '+') cell.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    // More digits than int64 holds make from_chars report out of range, so a huge count gives no
    // value instead of a wrapped one.
    if (error != std::errc() || end != cell.data() + cell.size()) return std::nullopt;
    return value;
}

ItemNumbers ParseItemNumbers(const std::array<std::string, ResultColumnCount>& cells) {
    ItemNumbers numbers;
    // A price that does not parse leaves both ends empty, so priceLow and priceHigh are always set
    // or missing together.
    if (const auto price = ParsePrice(cells[ColumnSlot(ResultColumn::Price)])) {
        numbers.priceLow = price->low;
        numbers.priceHigh = price->high;
    }
    numbers.collections = ParseCount(cells[ColumnSlot(ResultColumn::Collections)]);
    numbers.deals30 = ParseCount(cells[ColumnSlot(ResultColumn::Deals30)]);
    numbers.received30 = ParseCount(cells[ColumnSlot(ResultColumn::Received30)]);
    numbers.reviews = ParseCount(cells[ColumnSlot(ResultColumn::Reviews)]);
    return numbers;
}

}  // namespace rongfan
