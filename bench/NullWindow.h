#pragma once
// A window and chain that do nothing, so a benchmark measures the engine's
// work (the rows still go to the run's result table, as in the programs) and
// not a view's.
#include "search/SearchWindow.h"

namespace rongfan::bench {

class NullWindow : public SearchWindow, public SearchChain {
public:
    void SetShopAddress(std::string_view) override {}
    void SetStatus(std::string_view) override {}
    void LockSearch() override {}
    void UnlockSearch() override {}
    void ShowMessage(std::string_view) override {}
    void StartCapture() override {}
    void ArmListingTimer() override {}
    void ArmHarvestTimer() override {}
};

}  // namespace rongfan::bench
