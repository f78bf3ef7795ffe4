/*
 * A two-part status bar and a label that reacts to clicks. The constructor puts two fixed-width,
 * plain-text labels in a row: the first is a sunken panel, and the second has no frame and shows
 * the welcome line with its tooltip. A stretch after them keeps both labels at their set widths.
 * Part, Text and SetText reach the labels by index. A left press on the bar or on a LinkLabel
 * emits Clicked and then goes on to the base class.
 */
#include "app/StatusBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "app/DesktopTexts.h"

namespace rongfan {

StatusBar::StatusBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("StatusBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
    // Part 0 is 300 pixels wide and part 1 is 500 pixels wide.
    const int widths[2] = {300, 500};
    for (int i = 0; i < 2; ++i) {
        auto* part = new QLabel(this);
        part->setObjectName(QStringLiteral("StatusPart%1").arg(i));
        part->setFixedWidth(widths[i]);
        part->setTextFormat(Qt::PlainText);
        part->setContentsMargins(3, 0, 3, 0);
        layout->addWidget(part);
        m_parts[i] = part;
    }
    layout->addStretch(1);
    m_parts[0]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_parts[1]->setFrameStyle(QFrame::NoFrame);
    m_parts[1]->setText(desktop::WelcomeLine());
    m_parts[1]->setToolTip(desktop::WelcomeTooltip());
}

QLabel* StatusBar::Part(int index) const {
    // Any index other than 0 or 1 gives null, so Text returns an empty string and SetText does
    // nothing; for example, SetText(2, ...) changes no label.
    return (index == 0 || index == 1) ? m_parts[index] : nullptr;
}

QString StatusBar::Text(int part) const {
    return Part(part) ? Part(part)->text() : QString();
}

void StatusBar::SetText(int part, const QString& text) {
    if (QLabel* label = Part(part)) label->setText(text);
}

void StatusBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit Clicked();
    QFrame::mousePressEvent(event);
}

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false);
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit Clicked();
    QLabel::mousePressEvent(event);
}

}  // namespace rongfan
