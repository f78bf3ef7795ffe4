#pragma once
// The whole chain of a run without a window: the launch, the capture by direct
// fetches (a login comes from the cookies the session was given), the walk,
// the new captures a walk may ask for, and the harvest, one after the other
// on the calling thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "run/SearchRun.h"

namespace rongfan {

struct HeadlessLimits {
    // Fetches of the search page while it fails (an empty answer) before the
    // capture gives up. A page that comes back whole but is no result page (a
    // login page, a wall, a shop that does not exist) is not asked for again.
    int captureAttempts = 3;
    // How often a walker may send the run back to the capture.
    int maxRecaptures = 3;
};

struct HeadlessHooks {
    // A walker sent the run to a new search page (GBK), which is captured next.
    std::function<void(std::string_view searchUrl)> recapturing;
};

struct HeadlessOutcome {
    enum class Kind {
        Rejected,          // the address names neither marketplace
        NotCaptured,       // the search page is not a result page
        CaptureFailed,     // the search page never answered
        NoWalker,          // the address's host names neither marketplace
        WalkFailed,        // the walker ended without handing over to the harvest
        TooManyRedirects,  // the shop kept sending the search elsewhere
        Stopped,           // the run was stopped
        Blocked,           // the run met a wall and ended there, blocked (see `wall`)
        MissingShop,       // the search page says that the shop does not exist
        Unrecognised,      // the marketplace's pages no longer carry what the routines read
        Harvested,         // the harvest ran (it may have found no item)
    } kind = Kind::Rejected;
    std::optional<RunWall> wall;  // the wall a blocked run met
    std::string searchUrl;        // the search page asked for last (GBK)
    bool loginHint = false;       // the captured text showed the login hint
    int captureFetches = 0;
    int recaptures = 0;
};

HeadlessOutcome RunHeadless(SearchRun& run, std::string_view typed, const HeadlessLimits& limits = {},
                            const HeadlessHooks& hooks = {});

}  // namespace rongfan
