#pragma once
// The window of a run without a display: status texts and messages become
// lines on standard error, progress becomes one updating line, and the login
// browser is the driver's direct fetch.
#include <atomic>

#include "cli/CliProgress.h"
#include "run/RunObserver.h"
#include "search/SearchWindow.h"

namespace rongfan {

class ConsoleWindow final : public SearchWindow, public RunObserver {
public:
    explicit ConsoleWindow(CliProgress& progress) : m_progress(progress) {}

    // SearchWindow
    void SetShopAddress(std::string_view) override {}
    void SetStatus(std::string_view text) override;
    void LockSearch() override {}
    void UnlockSearch() override {}
    void ShowMessage(std::string_view text) override;
    void StartCapture() override {}

    // RunObserver: pages walked, then items harvested as n/total.
    void OnPhase(RunPhase phase) override;
    void OnProgress(const RunProgress& progress) override;

private:
    CliProgress& m_progress;
    std::atomic<RunPhase> m_phase{RunPhase::Launched};
};

}  // namespace rongfan
