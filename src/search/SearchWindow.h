#pragma once
// What a window is to the engine: the text of the address box, the status
// text, the lock of the search controls, a message, and the login browser.
// Every text is GBK. Calls come from the GUI thread and from workers alike;
// a window carries them to its own thread in the order they were made and
// never makes the caller wait. Results and progress do not pass through here:
// front ends observe the run for those.
#include <string_view>

namespace rongfan {

class SearchWindow {
public:
    virtual ~SearchWindow() = default;

    // ShopUrlEdit: each cleaning step of the address is shown in the box.
    virtual void SetShopAddress(std::string_view text) = 0;
    // First part of the status bar.
    virtual void SetStatus(std::string_view text) = 0;
    // Searching state: edit box and button disabled, caption "淘中…", busy picture shown.
    virtual void LockSearch() = 0;
    // Idle state: caption "淘一下", both enabled, busy picture hidden.
    virtual void UnlockSearch() = 0;
    // Message box titled "青岚提醒您：" with an OK button.
    virtual void ShowMessage(std::string_view text) = 0;
    // Opens a fresh login browser window on the run's SearchUrl (a window
    // without a browser captures the page as it can).
    virtual void StartCapture() = 0;
};

// What the routines of a search tell the run they belong to: the steps of the
// chain that the desktop drives with its timers and the CLI with a loop.
class SearchChain {
public:
    virtual ~SearchChain() = default;
    // The capture found the search-result page: the listing step comes next.
    virtual void ArmListingTimer() = 0;
    // The walk ended: the harvest step comes next.
    virtual void ArmHarvestTimer() = 0;
    // A walker sends the search back to the capture, with a new SearchUrl.
    virtual void StartCapture() = 0;
};

}  // namespace rongfan
