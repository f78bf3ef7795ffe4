#include "run/HeadlessSearch.h"

#include "capture/CaptureRules.h"
#include "run/WallTexts.h"
#include "text/Text.h"
#include "walkers/Walkers.h"

namespace rongfan {
namespace {

struct CaptureResult {
    bool captured = false;
    bool answered = false;
    bool loginHint = false;
    bool missingShop = false;
    int fetches = 0;
};

// A browser waits on the page while the user looks at it; without one, a
// fetch that failed gets a few more tries. A page that came back is judged
// as it is.
CaptureResult captureByFetch(SearchRun& run, int attempts) {
    CaptureResult result;
    const SearchContext context = run.Context();
    const std::string searchUrl = run.State().SearchUrl();
    std::string page;
    for (int attempt = 1; attempt <= attempts && !context.Stopped(); ++attempt) {
        GuardedAnswer answer = run.FetchAnswer(searchUrl);
        if (answer.asked) ++result.fetches;
        // A wall stops the capture at once; the run pauses at it.
        if (!answer.asked || WallOf(answer.kind)) break;
        const long status = answer.result.status;
        const Bytes body = answer.TakeBody();
        if (body.empty()) continue;
        result.answered = true;
        page = NormaliseCapturedPage(BytesToText(body));
        result.missingShop = !IsCapturedPage(page) && (status == 404 || ShowsMissingShop(page));
        break;
    }
    result.captured = IsCapturedPage(page);
    result.loginHint = ShowsLoginHint(page);
    if (result.captured) run.State().SetCapturedPage(page);
    return result;
}

// Nobody is there to pass the wall: the run ends blocked, its unfinished
// items left for a resume.
HeadlessOutcome endBlocked(SearchRun& run, HeadlessOutcome& outcome) {
    outcome.kind = HeadlessOutcome::Kind::Blocked;
    outcome.wall = run.Wall();
    run.EndAtWall(RunStatus::Blocked);
    return outcome;
}

}  // namespace

HeadlessOutcome RunHeadless(SearchRun& run, std::string_view typed, const HeadlessLimits& limits,
                            const HeadlessHooks& hooks) {
    HeadlessOutcome outcome;
    if (!run.Launch(typed)) {
        outcome.kind = HeadlessOutcome::Kind::Rejected;
        return outcome;
    }
    for (;;) {
        outcome.searchUrl = run.State().SearchUrl();
        const CaptureResult capture = captureByFetch(run, limits.captureAttempts);
        outcome.captureFetches += capture.fetches;
        outcome.loginHint = capture.loginHint;
        if (run.StopRequested()) {
            outcome.kind = HeadlessOutcome::Kind::Stopped;
            return outcome;
        }
        if (run.PauseIfWalled(RunPhase::Capture)) return endBlocked(run, outcome);
        if (capture.missingShop) {
            outcome.kind = HeadlessOutcome::Kind::MissingShop;
            run.Abandon(RunStatus::Failed, MissingShopStatus());
            return outcome;
        }
        if (!capture.captured) {
            outcome.kind = capture.answered ? HeadlessOutcome::Kind::NotCaptured : HeadlessOutcome::Kind::CaptureFailed;
            run.Abandon(RunStatus::Failed, outcome.searchUrl);
            return outcome;
        }
        run.Captured();
        if (ChooseListingWalker(run.Context()) == WalkerChoice::None) {
            outcome.kind = HeadlessOutcome::Kind::NoWalker;
            run.Abandon(RunStatus::Failed, run.State().BaseAddress());
            return outcome;
        }
        run.Walk();
        if (run.StopRequested()) {
            outcome.kind = HeadlessOutcome::Kind::Stopped;
            return outcome;
        }
        if (run.Phase() == RunPhase::Wall) return endBlocked(run, outcome);
        if (run.EndedUnrecognised()) {
            outcome.kind = HeadlessOutcome::Kind::Unrecognised;
            return outcome;
        }
        if (!run.CaptureRequested()) break;
        if (outcome.recaptures == limits.maxRecaptures) {
            outcome.kind = HeadlessOutcome::Kind::TooManyRedirects;
            run.Abandon(RunStatus::Failed, run.State().SearchUrl());
            return outcome;
        }
        ++outcome.recaptures;
        // The desktop's new capture starts logged out; without a browser the
        // login is the cookies the run was given, which clearing restores.
        run.Context().clearBrowserCache(CacheMode::TemporaryFiles);
        run.Context().clearBrowserCache(CacheMode::Cookies);
        if (hooks.recapturing) hooks.recapturing(run.State().SearchUrl());
    }
    if (!run.HarvestArmed()) {
        outcome.kind = HeadlessOutcome::Kind::WalkFailed;
        return outcome;
    }
    run.Harvest();
    if (run.Phase() == RunPhase::Wall) return endBlocked(run, outcome);
    outcome.kind = run.StopRequested()       ? HeadlessOutcome::Kind::Stopped
                   : run.EndedUnrecognised() ? HeadlessOutcome::Kind::Unrecognised
                                             : HeadlessOutcome::Kind::Harvested;
    return outcome;
}

}  // namespace rongfan
