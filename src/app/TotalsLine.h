#pragma once
// The line under the list: what the rows in view come to (all of them, or
// those the title filter keeps).
#include <QLabel>
#include <QString>

#include "search/Totals.h"

namespace rongfan {

// "共 120 件 · 有30天成交 80 件 · 30天成交合计 1,234 · 估算30天成交额 ¥5,678.00
// （估算） · 价格中位数 ¥59.00"; `filtered` names the rows a filter kept.
QString TotalsText(const Totals& totals, bool filtered);

class TotalsLine : public QLabel {
    Q_OBJECT
public:
    explicit TotalsLine(QWidget* parent = nullptr);
    void Show(const Totals& totals, bool filtered);
};

}  // namespace rongfan
