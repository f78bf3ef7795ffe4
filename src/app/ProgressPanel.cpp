/*
 * Drives a bar, a time-left label and a stop button from run progress in two phases. While no item
 * total is known, the bar is busy and the label counts the pages walked. Once a total arrives, the
 * panel stays in the harvesting phase, counting items and asking a ProgressClock for the time
 * left. Begin and End reset the clock and the phase, and the constructor ends with End, so the
 * panel starts hidden.
 */
#include "app/ProgressPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace rongfan {

ProgressPanel::ProgressPanel(QWidget* parent)
    : QWidget(parent), m_bar(new QProgressBar(this)), m_timeLeft(new QLabel(this)), m_stop(new QPushButton(this)) {
    setObjectName(QStringLiteral("ProgressPanel"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_bar->setObjectName(QStringLiteral("RunProgress"));
    m_bar->setFixedWidth(150);
    m_bar->setTextVisible(true);
    m_timeLeft->setObjectName(QStringLiteral("TimeLeft"));
    m_timeLeft->setMinimumWidth(110);
    m_stop->setObjectName(QStringLiteral("StopButton"));
    m_stop->setText(QStringLiteral("停止"));
    m_stop->setToolTip(QStringLiteral("停止本次搜索，已取得的商品保留在列表中"));
    layout->addWidget(m_bar);
    layout->addWidget(m_timeLeft);
    layout->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, &ProgressPanel::StopClicked);
    End();
}

void ProgressPanel::Begin() {
    m_clock.Reset();
    m_harvesting = false;
    m_bar->setRange(0, 0);  // busy until something is counted
    m_bar->setFormat(QString());
    m_timeLeft->setText(QStringLiteral("正在准备…"));
    m_stop->setEnabled(true);
    show();
}

void ProgressPanel::Show(const RunProgress& progress, ProgressClock::Clock::time_point now) {
    if (progress.itemsTotal > 0) {
        // Resets on the first item count, so time spent walking pages does not enter the harvest's
        // rate.
        if (!m_harvesting) m_clock.Reset();
        m_harvesting = true;
        m_bar->setRange(0, progress.itemsTotal);
        // Clamped, so a done count above the total still shows a full bar.
        m_bar->setValue(std::min(progress.itemsDone, progress.itemsTotal));
        m_bar->setFormat(QStringLiteral("%1/%2 件").arg(progress.itemsDone).arg(progress.itemsTotal));
        m_clock.Update(progress.itemsDone, progress.itemsTotal, now);
        const auto left = m_clock.Remaining();
        m_timeLeft->setText(left ? QStringLiteral("剩余约 ") + DurationText(*left)
                                 : QStringLiteral("正在估算剩余时间…"));
        return;
    }
    // Once harvesting, a report without an item total is ignored, so the bar does not fall back to
    // busy.
    if (m_harvesting) return;  // a walk's late count after the harvest began
    // The walk does not know how many pages the shop has until it has read
    // them: its bar stays busy and counts the pages.
    m_bar->setRange(0, 0);
    m_timeLeft->setText(QStringLiteral("正在读取商品列表：第 %1 页").arg(progress.pagesWalked));
}

void ProgressPanel::End() {
    m_clock.Reset();
    m_harvesting = false;
    // A range of 0 to 1 with value 0 stops the busy animation while the panel is hidden; Begin
    // sets the busy range again.
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    hide();
}

QString ProgressPanel::DurationText(std::chrono::seconds left) {
    const long long total = left.count();
    const long long hours = total / 3600;
    // 3725 s gives 1 hour, 2 minutes and 5 seconds, shown as "1小时02分"; seconds are dropped once
    // there are hours.
    const long long minutes = total % 3600 / 60;
    const long long seconds = total % 60;
    if (hours > 0) return QStringLiteral("%1小时%2分").arg(hours).arg(minutes, 2, 10, QLatin1Char('0'));
    if (minutes > 0) return QStringLiteral("%1分%2秒").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1秒").arg(seconds);
}

}  // namespace rongfan
