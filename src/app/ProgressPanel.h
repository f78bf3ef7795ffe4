#pragma once
// How far the search has got, beside the list's tools: a bar with "n/total"
// for the walk's pages and then the harvest's items, the time the harvest has
// left, and the button that stops the search. Shown only while a search runs.
#include <QWidget>

#include "app/ProgressClock.h"
#include "run/RunObserver.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace rongfan {

class ProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit ProgressPanel(QWidget* parent = nullptr);

    // A search began: nothing counted yet.
    void Begin();
    // What the run has done; `now` is when it was heard.
    void Show(const RunProgress& progress, ProgressClock::Clock::time_point now = ProgressClock::Clock::now());
    // The search ended or was stopped.
    void End();

    QProgressBar* Bar() const { return m_bar; }
    QLabel* TimeLeft() const { return m_timeLeft; }
    QPushButton* StopButton() const { return m_stop; }

    // "3分05秒", "1小时02分", "40秒".
    static QString DurationText(std::chrono::seconds left);

signals:
    void StopClicked();

private:
    QProgressBar* m_bar;
    QLabel* m_timeLeft;
    QPushButton* m_stop;
    ProgressClock m_clock;
    bool m_harvesting = false;
};

}  // namespace rongfan
