#pragma once
// One analysis of one shop, shared by both programs: the launch, the capture,
// the walk and the harvest with their state and results, the run's HTTP
// session, and the workers it owns and can stop. The capture, walk and harvest
// routines run inside it and write through it; front ends drive its steps (the desktop
// from its timers, the CLI straight through) and observe it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harvest/HarvestSteps.h"
#include "harvest/Harvesters.h"
#include "host/HttpSession.h"
#include "run/CoolDown.h"
#include "run/HarvestPool.h"
#include "run/LayoutWatch.h"
#include "run/RunObserver.h"
#include "run/WallGuard.h"
#include "search/SearchState.h"

namespace rongfan {

// What the requests of a step came to: how many were asked, how many came
// back with nothing (dropped, stalled, refused, cut short, or an empty answer;
// a wall is not counted here), how many broke off at a zero byte, and, for the
// walk, how many answers held no item link at all (every result page of a
// shop lists items; an error page does not). A walk counts each page once, as
// it came in the end.
struct FetchTally {
    int asked = 0;
    int unanswered = 0;
    int withoutItems = 0;
    int broken = 0;  // answers with a zero byte in them: read only up to it
};

struct RunServices {
    // The login's cookies and connections; a run without one makes its own.
    std::shared_ptr<HttpSession> session;
    // What clearing the browser's cache or cookies means to this front end;
    // without it, Cookies empties the session's store.
    std::function<void(CacheMode)> clearBrowserCache;
    // Tests answer fetches and count pauses instead of the network and the
    // clock. A fetch given here gets the run's stop token with every address.
    std::function<Bytes(std::string_view address, std::stop_token stop)> fetch;
    std::function<void(std::chrono::milliseconds)> sleep;
    // The harvest's workers (1..HarvestJobs::Max): each takes the next item,
    // so at most this many requests are under way. One sends exactly the
    // harvesters' own requests in their order.
    int jobs = 1;
    // Each worker's rest after each item, times the pace's pause factor.
    std::chrono::milliseconds pauseAfterItem{0};
    // Tests answering whole fetches (statuses, redirects), in place of `fetch`.
    std::function<FetchResult(std::string_view address, std::stop_token stop)> fetchAnswer;
    // How long refusals are waited out before they count as a wall.
    RefusalPauses refusalPauses;
    // Where a page the run could not read is kept for a bug report; empty:
    // "unrecognised" in the program's data folder.
    std::string unrecognisedFolder;
};

class SearchRun {
public:
    SearchRun(std::shared_ptr<SearchWindow> window, RunServices services);
    // Stops the run and waits for its workers.
    ~SearchRun();
    SearchRun(const SearchRun&) = delete;
    SearchRun& operator=(const SearchRun&) = delete;

    // Observers are added before the run is launched and outlive it.
    void AddObserver(RunObserver* observer);
    // An observer the run keeps alive for as long as the run itself.
    void AddObserver(std::shared_ptr<RunObserver> observer);

    SearchState& State() { return *m_state; }
    const SearchState& State() const { return *m_state; }
    const ResultTable& Results() const { return m_state->Results(); }
    HttpSession& Session() { return *m_session; }
    std::shared_ptr<SearchState> SharedState() const { return m_state; }
    RunPhase Phase() const { return m_phase.load(); }
    RunProgress Progress() const;
    FetchTally WalkTally() const;
    FetchTally HarvestTally() const;
    // The context the routines of this run work with.
    SearchContext Context();

    // The click on the search button with the typed text: false when the
    // address was rejected (the window showed why).
    bool Launch(std::string_view typed);

    // The capture found the search-result page (CapturedPage holds it): the
    // listing step is armed.
    void Captured();

    // The walk and the harvest, on a worker the run owns (StartWalk,
    // StartHarvest: the desktop's ticks) or on the calling thread.
    void StartWalk();
    void Walk();
    void StartHarvest();
    void Harvest();
    // Rows an earlier harvest of the same item list finished: the next harvest
    // puts them in place instead of fetching their items (a resumed run).
    void SetFinishedRows(FinishedRows rows);

    // The pace of the harvest, from any thread: applied at once to a harvest
    // under way and kept for one that starts later.
    void SetHarvestPace(HarvestPace pace);

    // Whether the last walk asked for a new capture (a shop that moved).
    bool CaptureRequested() const { return m_captureRequested.load(); }
    bool HarvestArmed() const { return m_harvestArmed.load(); }

    // Ends the run where it stands: the routines stop at their next step,
    // fetches and pauses under way end within about a second, the rows
    // already harvested stay. The run ends `partial` once its workers return
    // (at once when it is paused at a wall).
    void Stop();
    bool StopRequested() const { return m_stop.stop_requested(); }
    // Waits until no worker of the run runs; false when `limit` passed first.
    bool WaitForWorkers(std::chrono::milliseconds limit);

    // The run ends without its harvest: the user closed the login window, or
    // the capture failed. `reason` is GBK.
    void Abandon(RunStatus status, std::string reason);

    bool Ended() const { return m_ended.load(); }
    RunEnd Ending() const;

    // One request through the run's guard, its answer classified (the
    // headless capture reads statuses and walls with it).
    GuardedAnswer FetchAnswer(std::string_view address);

    // When a wall stopped `step` (Capture, Walk or Harvest), the run pauses
    // at it and tells its observers: true then. Walk and Harvest do this
    // themselves; a capture without a browser asks after its fetches.
    bool PauseIfWalled(RunPhase step);
    // The wall the run is paused at; nothing when it is not.
    std::optional<RunWall> Wall() const;
    // One request of `address` whether or not a wall stands, classified; it
    // puts no wall up and waits out no refusal. Blocks; never on a GUI thread.
    GuardedAnswer Probe(std::string_view address);
    // A probe of the address that met the wall: whether the wall has been passed.
    AnswerKind ProbeWall();
    // The same on a worker the run owns; `done` is called there with the answer.
    void StartProbeWall(std::function<void(AnswerKind)> done);
    // The wall was passed: the run goes on, on a worker, with the step the
    // wall stopped: the walk from its start (the item list keeps what it has),
    // or the harvest from the first item not finished, at the pace of a
    // cool-down. False when the run is not paused at a wall.
    bool GoOn();
    // Ends the run at its wall with `status` (blocked when nobody can pass
    // it now, partial when the user ends it there); unfinished items stay
    // unfinished.
    void EndAtWall(RunStatus status);

    // The page that made the run end as unreadable, kept for a bug report;
    // empty when none was kept.
    std::string UnrecognisedPagePath() const;
    // The run ended because the marketplace's pages no longer carry what the
    // routines read: its rows, if any, are no data.
    bool EndedUnrecognised() const { return m_endedUnrecognised.load(); }
    const LayoutWatch& Layout() const { return m_layout; }

private:
    class Relay;
    friend class Relay;

    // The run's fetch as it is, without the tally: the session's, or the one
    // the services gave, with the run's stop token.
    FetchFunction directFetch();
    void startWorker(std::function<void()> routine);
    void setPhase(RunPhase phase);
    void end(RunStatus status, std::string reason);
    void notifyProgress();
    void applyPace(HarvestPool& pool);
    void coolPool();
    void tally(const GuardedAnswer& answer);
    void tallyBody(RunPhase phase, std::string_view body);
    template <typename Call> void notify(Call&& call);
    void harvest(bool remaining);
    std::stop_token stepToken();
    void stopStep();
    ItemHarvestStep watchedStep(Market market);
    std::chrono::milliseconds paced(std::chrono::milliseconds pause) const;
    void endUnrecognised(std::string reason);

    std::shared_ptr<SearchState> m_state;
    std::shared_ptr<HttpSession> m_session;
    RunServices m_services;
    std::shared_ptr<Relay> m_relay;  // the window and chain the routines see
    std::shared_ptr<WallGuard> m_guard;
    std::stop_source m_stop;  // the user's stop: the run ends
    // The stop of the step under way: the user's stop, a wall, or pages the
    // run cannot read. A step that goes on after a wall gets a new one.
    mutable std::mutex m_stepMutex;
    std::stop_source m_stepStop;

    mutable std::mutex m_observerMutex;
    std::vector<RunObserver*> m_observers;
    std::vector<std::shared_ptr<RunObserver>> m_keptObservers;
    FinishedRows m_finishedRows;  // set before the harvest starts, read by it

    std::atomic<RunPhase> m_phase{RunPhase::Launched};
    std::atomic<bool> m_captureRequested{false};
    std::atomic<bool> m_harvestArmed{false};
    std::atomic<bool> m_ended{false};
    std::atomic<int> m_pagesWalked{0};
    std::atomic<int> m_itemsDone{0};
    std::atomic<int> m_itemsTotal{0};
    mutable std::mutex m_tallyMutex;
    FetchTally m_walkTally;
    FetchTally m_harvestTally;
    std::mutex m_progressMutex;  // progress is told in the order it was made
    mutable std::mutex m_endMutex;
    RunEnd m_ending;
    std::string m_lastStatus;
    std::optional<RunWall> m_wall;
    std::string m_unrecognisedPage;

    LayoutWatch m_layout;
    std::atomic<bool> m_layoutFailed{false};
    std::atomic<bool> m_listingFailed{false};
    std::atomic<bool> m_endedUnrecognised{false};
    // Items finished since the last wall was passed, while the harvest cools
    // down; -1 when it does not.
    std::atomic<int> m_coolItems{-1};

    std::mutex m_poolMutex;
    HarvestPool* m_pool = nullptr;              // the harvest under way
    HarvestPace m_pace{HarvestJobs::Max, 1.0};  // the pace set from outside; a cool-down lowers it

    std::mutex m_workerMutex;
    std::vector<std::jthread> m_workers;
    std::atomic<int> m_busy{0};
};

}  // namespace rongfan
