/*
 * BridgeTarget keeps the window pointer and its courier under one mutex; RunBridge turns each
 * SearchWindow and RunObserver call into an action on MainWindow through it. Calls that concern a
 * run carry the weak m_run, so the window can act on them only for its current run. Row changes
 * and progress are gathered in Pending, which posted actions share, so one posted call delivers
 * many changes.
 */
#include "app/RunBridge.h"

#include <QThread>
#include <algorithm>
#include <string>

#include "app/CallCourier.h"
#include "app/MainWindow.h"
#include "app/ResultModel.h"

namespace rongfan {

void BridgeTarget::Detach() {
    std::lock_guard lock(m_mutex);
    m_window = nullptr;
    // Queued calls are dropped under the same lock Run posts under, so none reaches the window
    // after this.
    if (m_courier) m_courier->DiscardPending();
    m_courier = nullptr;
}

void BridgeTarget::Run(std::function<void(MainWindow&)> action) {
    std::unique_lock lock(m_mutex);
    MainWindow* window = m_window;
    if (!window) return;
    if (QThread::currentThread() == window->thread()) {
        // The lock is released first because the action may call back into a bridge, and
        // std::mutex would deadlock on a second lock from the same thread.
        lock.unlock();
        action(*window);
        return;
    }
    // Posting happens under the lock, so it cannot race with Detach: a window
    // that is detached receives nothing new.
    m_courier->Post([window, action = std::move(action)] { action(*window); });
}

void RunBridge::SetShopAddress(std::string_view text) {
    // The text is copied, as a string_view need not outlive a posted call.
    m_target->Run([text = std::string(text)](MainWindow& w) { w.SetShopAddress(text); });
}

void RunBridge::SetStatus(std::string_view text) {
    m_target->Run([text = std::string(text)](MainWindow& w) { w.SetStatus(text); });
}

void RunBridge::LockSearch() {
    m_target->Run([](MainWindow& w) { w.LockSearch(); });
}

void RunBridge::UnlockSearch() {
    m_target->Run([](MainWindow& w) { w.UnlockSearch(); });
}

void RunBridge::ShowMessage(std::string_view text) {
    m_target->Run([text = std::string(text)](MainWindow& w) { w.ShowMessage(text); });
}

void RunBridge::StartCapture() {
    m_target->Run([run = m_run](MainWindow& w) {
        // The window acts only when this bridge's run is still its current one.
        if (w.IsCurrentRun(run)) w.StartCapture();
    });
}

void RunBridge::OnListingArmed() {
    m_target->Run([run = m_run](MainWindow& w) {
        if (w.IsCurrentRun(run)) w.ArmListing();
    });
}

void RunBridge::OnHarvestArmed() {
    m_target->Run([run = m_run](MainWindow& w) {
        if (w.IsCurrentRun(run)) w.ArmHarvest();
    });
}

void RunBridge::OnRowsCleared() {
    // The list now belongs to this run: its rows, its columns, its report.
    m_target->Run([run = m_run](MainWindow& w) { w.ShowRunResults(run); });
}

void RunBridge::OnRowAppended(int row) {
    refreshSoon(row);
}

// The column is ignored; the whole row is refreshed.
void RunBridge::OnCellChanged(int row, int) {
    refreshSoon(row);
}

void RunBridge::OnProgress(const RunProgress& progress) {
    {
        std::lock_guard lock(m_pending->mutex);
        m_pending->progress = progress;
        // Newer progress overwrites the older, and only the first since the last delivery posts:
        // three updates before the GUI thread runs give one ShowProgress, with the third.
        if (m_pending->progressPosted) return;
        m_pending->progressPosted = true;
    }
    m_target->Run([run = m_run, pending = m_pending](MainWindow& w) {
        RunProgress latest;
        {
            std::lock_guard lock(pending->mutex);
            pending->progressPosted = false;
            latest = pending->progress;
        }
        w.ShowProgress(run, latest);
    });
}

void RunBridge::OnWall(const RunWall& wall) {
    m_target->Run([run = m_run, wall](MainWindow& w) { w.RunAtWall(run, wall); });
}

void RunBridge::OnEnded(const RunEnd& end) {
    m_target->Run([run = m_run, end](MainWindow& w) { w.RunEnded(run, end); });
}

// Example: rows 5, 2, then 9 change before the posted call runs: the range goes 5..5, 2..5, 2..9,
// and one RefreshRunResults(run, 2, 9) follows.
void RunBridge::refreshSoon(int row) {
    {
        std::lock_guard lock(m_pending->changedMutex);
        if (m_pending->refreshPosted) {
            m_pending->firstChanged = std::min(m_pending->firstChanged, row);
            m_pending->lastChanged = std::max(m_pending->lastChanged, row);
            return;
        }
        m_pending->refreshPosted = true;
        m_pending->firstChanged = row;
        m_pending->lastChanged = row;
    }
    m_target->Run([run = m_run, pending = m_pending](MainWindow& w) {
        // Taken before the rows are read, so a change made while they are
        // read posts the next refresh. Only the rows that changed are told
        // to the view: a sorted view places just those again.
        int first = 0;
        int last = -1;
        {
            std::lock_guard lock(pending->changedMutex);
            pending->refreshPosted = false;
            first = pending->firstChanged;
            last = pending->lastChanged;
        }
        w.RefreshRunResults(run, first, last);
    });
}

}  // namespace rongfan
