/*
 * Works out how one list cell's number moved since the baseline run. A price cell compares the low
 * end of its parsed range with the earlier low price, rounded to cents. A count cell compares its
 * parsed integer with the matching field of ItemNumbers. A side with no number, or no difference,
 * gives no mark.
 */
#include "app/ChangeMarks.h"

#include <cmath>

namespace rongfan {
namespace {

QString signedText(double delta, int decimals) {
    const QString magnitude = QString::number(std::fabs(delta), 'f', decimals);
    // ChangeOfCell returns earlier on a zero difference, so the sign here is always + or -.
    return (delta > 0 ? QStringLiteral("+") : QStringLiteral("-")) + magnitude;
}

std::optional<std::int64_t> countBefore(ResultColumn column, const ItemNumbers& before) {
    switch (column) {
    case ResultColumn::Collections:
        return before.collections;
    case ResultColumn::Deals30:
        return before.deals30;
    case ResultColumn::Received30:
        return before.received30;
    case ResultColumn::Reviews:
        return before.reviews;
    // The other columns keep no earlier number, so they get no mark.
    default:
        return std::nullopt;
    }
}

}  // namespace

std::optional<CellChange> ChangeOfCell(ResultColumn column, std::string_view cell, const ItemNumbers& before) {
    if (column == ResultColumn::Price) {
        const std::optional<PriceRange> now = ParsePrice(cell);
        if (!now || !before.priceLow) return std::nullopt;
        // Prices are in cents: a difference below half a cent is the same price.
        const double delta = std::round((now->low - *before.priceLow) * 100) / 100;
        if (delta == 0) return std::nullopt;
        return CellChange{delta, QString::number(*before.priceLow, 'f', 2),
                          QStringLiteral(" (") + signedText(delta, 2) + QStringLiteral(")")};
    }
    const std::optional<std::int64_t> old = countBefore(column, before);
    const std::optional<std::int64_t> now = ParseCount(cell);
    if (!old || !now || *old == *now) return std::nullopt;
    const double delta = static_cast<double>(*now - *old);
    return CellChange{delta, QString::number(*old), QStringLiteral(" (") + signedText(delta, 0) + QStringLiteral(")")};
}

}  // namespace rongfan
