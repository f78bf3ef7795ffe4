#pragma once
// A window and chain for tests: it records every call a routine makes of its
// window and of the run's chain, in order, so a walker or harvester can run
// synchronously and every status text, lock, message and timer arming can be
// asserted. Thread-safe.
#include <mutex>
#include <string>
#include <vector>

#include "search/SearchWindow.h"

namespace rongfan::testing {

class RecorderWindow : public SearchWindow, public SearchChain {
public:
    // SearchWindow
    void SetShopAddress(std::string_view text) override {
        std::lock_guard l(m);
        shopAddress = text;
        log("address:" + std::string(text));
    }
    void SetStatus(std::string_view text) override {
        std::lock_guard l(m);
        status = text;
        statuses.emplace_back(text);
        log("status:" + std::string(text));
    }
    void LockSearch() override {
        std::lock_guard l(m);
        locked = true;
        log("lock");
    }
    void UnlockSearch() override {
        std::lock_guard l(m);
        locked = false;
        log("unlock");
    }
    void ShowMessage(std::string_view text) override {
        std::lock_guard l(m);
        messages.emplace_back(text);
        log("message:" + std::string(text));
    }
    // Both the window's (the login browser) and the chain's (a walker's redirect).
    void StartCapture() override {
        std::lock_guard l(m);
        ++captures;
        log("capture");
    }

    // SearchChain
    void ArmListingTimer() override {
        std::lock_guard l(m);
        ++listingArmed;
        log("arm:listing");
    }
    void ArmHarvestTimer() override {
        std::lock_guard l(m);
        ++harvestArmed;
        log("arm:harvest");
    }

    std::vector<std::string> Calls() const {
        std::lock_guard l(m);
        return calls;
    }

    // Recorded state; read it after the routine under test returned.
    mutable std::mutex m;
    std::string shopAddress;
    std::string status;
    std::vector<std::string> statuses;
    std::vector<std::string> messages;
    std::vector<std::string> calls;  // every call in order, e.g. "status:...", "arm:harvest"
    bool locked = false;
    int listingArmed = 0;
    int harvestArmed = 0;
    int captures = 0;

private:
    void log(std::string entry) { calls.push_back(std::move(entry)); }
};

}  // namespace rongfan::testing
