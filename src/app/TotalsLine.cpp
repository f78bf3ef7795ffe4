/*
 * Formats Totals as one Chinese line of five parts joined by " · " and shows it in a plain-text
 * label. The label's tooltip explains how the turnover estimate is made.
 */
#include "app/TotalsLine.h"

#include <QLocale>

namespace rongfan {
namespace {

// Thousands grouped as a seller reads money and counts in this market.
QString grouped(double value, int decimals) {
    // The Chinese locale groups thousands with commas; for example, 1234.5 with 2 decimals gives
    // "1,234.50".
    return QLocale(QLocale::Chinese, QLocale::China).toString(value, 'f', decimals);
}

}  // namespace

QString TotalsText(const Totals& totals, bool filtered) {
    QStringList parts;
    parts << (filtered ? QStringLiteral("筛选出 %1 件") : QStringLiteral("共 %1 件")).arg(grouped(totals.items, 0));
    parts << QStringLiteral("有30天成交 %1 件").arg(grouped(totals.itemsWithDeals, 0));
    parts << QStringLiteral("30天成交合计 %1").arg(grouped(static_cast<double>(totals.deals30), 0));
    parts << QStringLiteral("估算30天成交额 ¥%1（估算）").arg(grouped(totals.estimatedTurnover, 2));
    // When medianPrice is empty, a dash takes the number's place.
    parts << (totals.medianPrice ? QStringLiteral("价格中位数 ¥%1").arg(grouped(*totals.medianPrice, 2))
                                 : QStringLiteral("价格中位数 —"));
    return parts.join(QStringLiteral(" · "));
}

TotalsLine::TotalsLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("TotalsLine"));
    setTextFormat(Qt::PlainText);
    setToolTip(QStringLiteral("估算30天成交额 = 每件商品的最低价 × 30天成交，相加；实际成交价可能不同，仅供参考"));
}

void TotalsLine::Show(const Totals& totals, bool filtered) {
    setText(TotalsText(totals, filtered));
}

}  // namespace rongfan
