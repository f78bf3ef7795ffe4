/*
 * Formats numbers for display: counts with thousands commas, money with two decimals or without
 * zero cents, and signed deltas.
 */
#include "report/Figures.h"

#include <cmath>
#include <cstdio>

namespace rongfan {
namespace {

std::string group(std::string digits) {
    std::string out;
    // Sizes the leading group first: "1234567" has 7 digits, so the lead group is 1 digit and the
    // result is "1,234,567".
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i >= lead && (i - lead) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// "1,234.56", or "1,234" when `dropZeroCents` and the cents are 0.
std::string fixedText(double yuan, bool dropZeroCents) {
    if (!std::isfinite(yuan)) return "-";
    // Rounds the magnitude to whole cents. The sign is added back only if something non-zero
    // remains, so -0.004 prints as "0.00", not "-0.00".
    const double rounded = std::round(std::fabs(yuan) * 100.0);
    // The value is capped before the cast, so a huge amount cannot overflow the integer.
    const auto cents = static_cast<std::uint64_t>(std::fmin(rounded, 9.0e18));
    std::string text = group(std::to_string(cents / 100));
    if (!(dropZeroCents && cents % 100 == 0)) {
        char fraction[4];
        std::snprintf(fraction, sizeof fraction, "%02u", static_cast<unsigned>(cents % 100));
        text += '.';
        text += fraction;
    }
    return (yuan < 0 && rounded > 0 ? "-" : "") + text;
}

}  // namespace

std::string GroupedCount(std::int64_t value) {
    const std::uint64_t magnitude =
        value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    return (value < 0 ? "-" : "") + group(std::to_string(magnitude));
}

std::string MoneyText(double yuan) {
    return fixedText(yuan, false);
}

std::string PriceText(double yuan) {
    return fixedText(yuan, true);
}

std::string SignedCount(std::int64_t delta) {
    return (delta > 0 ? "+" : "") + GroupedCount(delta);
}

std::string SignedMoney(double delta) {
    const std::string text = MoneyText(delta);
    // A delta that rounds to "0.00" gets no plus sign.
    return (delta > 0 && text != "0.00" ? "+" : "") + text;
}

}  // namespace rongfan
