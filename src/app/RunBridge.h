#pragma once
// A run as MainWindow hears of it, and MainWindow as the run's routines see
// it. Calls come from the GUI thread and from the run's workers; a worker's
// call is posted to the GUI thread and the worker goes on at once (the calls
// of one thread keep their order), a call from the GUI thread runs at once.
// Changes of the result rows and of the progress are not carried one by one:
// the first change after a refresh posts one refresh, which shows every change
// made until it runs. Once the window is gone, every call does nothing.
#include <functional>
#include <memory>
#include <mutex>

#include "run/RunObserver.h"
#include "search/SearchWindow.h"

namespace rongfan {

class CallCourier;
class MainWindow;
class SearchRun;

// The window's end of every bridge: the window while it lives, and its courier.
class BridgeTarget {
public:
    BridgeTarget(MainWindow* window, CallCourier* courier) : m_window(window), m_courier(courier) {}
    // On the GUI thread, as the window goes: calls still queued are dropped.
    void Detach();
    // Runs `action` on the window: at once on the GUI thread, else posted.
    void Run(std::function<void(MainWindow&)> action);

private:
    std::mutex m_mutex;  // guards the two pointers while a call is posted
    MainWindow* m_window;
    CallCourier* m_courier;
};

class RunBridge final : public SearchWindow, public RunObserver {
public:
    explicit RunBridge(std::shared_ptr<BridgeTarget> target) : m_target(std::move(target)) {}
    // The run this bridge serves; set once, before the run is launched.
    void SetRun(std::weak_ptr<SearchRun> run) { m_run = std::move(run); }

    // SearchWindow
    void SetShopAddress(std::string_view text) override;
    void SetStatus(std::string_view text) override;
    void LockSearch() override;
    void UnlockSearch() override;
    void ShowMessage(std::string_view text) override;
    void StartCapture() override;

    // RunObserver
    void OnListingArmed() override;
    void OnHarvestArmed() override;
    void OnRowsCleared() override;
    void OnRowAppended(int row) override;
    void OnCellChanged(int row, int column) override;
    void OnProgress(const RunProgress& progress) override;
    void OnWall(const RunWall& wall) override;
    void OnEnded(const RunEnd& end) override;

private:
    void refreshSoon(int row);

    // What posted calls share with the bridge: they may run after it is gone.
    struct Pending {
        std::mutex changedMutex;
        bool refreshPosted = false;
        int firstChanged = 0;  // the rows changed since the last refresh, when one is posted
        int lastChanged = -1;
        std::mutex mutex;
        bool progressPosted = false;
        RunProgress progress;
    };

    std::shared_ptr<BridgeTarget> m_target;
    std::weak_ptr<SearchRun> m_run;
    std::shared_ptr<Pending> m_pending = std::make_shared<Pending>();
};

}  // namespace rongfan
