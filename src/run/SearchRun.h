#pragma once
// One analysis of one shop, shared by both programs: the launch, the capture,
// the walk and the harvest with their state and results, the run's HTTP
// session, and the workers it owns and can stop. The description's routines
// run inside it and write through it; front ends drive its steps (the desktop
// from its timers, the CLI straight through) and observe it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harvest/HarvestSteps.h"
#include "host/HttpSession.h"
#include "run/HarvestPool.h"
#include "run/RunObserver.h"
#include "search/SearchState.h"

namespace rongfan {

// What the requests of a step came to: how many were asked, how many came
// back with nothing (dropped, stalled, refused, cut short, or an empty answer),
// how many broke off at a zero byte, and, for the walk, how many answers held
// no item link at all (every result page of a shop lists items; an error page
// does not). A walk counts each page once, as it came in the end.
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
};

// How the harvest goes for now: its active workers (at most the jobs) and the
// factor of its pause after each item.
struct HarvestPace {
    int workers = HarvestJobs::Max;
    double pauseFactor = 1.0;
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
    // already harvested stay. The run ends `partial` once its workers return.
    void Stop();
    bool StopRequested() const { return m_stop.stop_requested(); }
    // Waits until no worker of the run runs; false when `limit` passed first.
    bool WaitForWorkers(std::chrono::milliseconds limit);

    // The run ends without its harvest: the user closed the login window, or
    // the capture failed. `reason` is GBK.
    void Abandon(RunStatus status, std::string reason);

    bool Ended() const { return m_ended.load(); }
    RunEnd Ending() const;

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
    void tally(std::string_view body);
    template <typename Call> void notify(Call&& call);

    std::shared_ptr<SearchState> m_state;
    std::shared_ptr<HttpSession> m_session;
    RunServices m_services;
    std::shared_ptr<Relay> m_relay;  // the window and chain the routines see
    std::stop_source m_stop;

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

    std::mutex m_poolMutex;
    HarvestPool* m_pool = nullptr;  // the harvest under way
    HarvestPace m_pace;

    std::mutex m_workerMutex;
    std::vector<std::jthread> m_workers;
    std::atomic<int> m_busy{0};
};

}  // namespace rongfan
