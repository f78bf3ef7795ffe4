#include "run/SearchRun.h"

#include <condition_variable>

#include "capture/CaptureRules.h"
#include "capture/ShopAddress.h"
#include "harvest/HarvestSteps.h"
#include "harvest/Harvesters.h"
#include "host/Host.h"
#include "run/PageRetry.h"
#include "text/Gbk.h"
#include "text/Text.h"
#include "walkers/Walkers.h"

namespace rongfan {

std::string_view RunStatusName(RunStatus status) {
    switch (status) {
    case RunStatus::Complete:
        return "complete";
    case RunStatus::Partial:
        return "partial";
    case RunStatus::Blocked:
        return "blocked";
    case RunStatus::Failed:
        return "failed";
    }
    return "failed";
}

// What the routines of the run see as their window and their chain, and what
// the result table tells: everything passes on to the front end's window and
// to the observers. A copy of a context may keep it beyond the run; once the
// run is gone it passes nothing on.
class SearchRun::Relay final : public SearchWindow, public SearchChain, public ResultListener {
public:
    Relay(SearchRun* run, std::shared_ptr<SearchWindow> window) : m_run(run), m_window(std::move(window)) {}

    // The run joins its workers before it detaches, so no routine of the run
    // calls in while this happens.
    void Detach() { m_run = nullptr; }

    void SetShopAddress(std::string_view text) override {
        if (m_run.load()) m_window->SetShopAddress(text);
    }
    void SetStatus(std::string_view text) override {
        SearchRun* run = m_run.load();
        if (!run) return;
        {
            std::lock_guard lock(run->m_endMutex);
            run->m_lastStatus = text;
        }
        m_window->SetStatus(text);
        run->notify([&](RunObserver& o) { o.OnStatus(text); });
    }
    void LockSearch() override {
        if (m_run.load()) m_window->LockSearch();
    }
    void UnlockSearch() override {
        if (m_run.load()) m_window->UnlockSearch();
    }
    void ShowMessage(std::string_view text) override {
        if (m_run.load()) m_window->ShowMessage(text);
    }
    void StartCapture() override {
        SearchRun* run = m_run.load();
        if (!run) return;
        run->m_captureRequested = true;
        run->setPhase(RunPhase::Capture);
        m_window->StartCapture();
    }

    void ArmListingTimer() override {
        if (SearchRun* run = m_run.load()) run->notify([](RunObserver& o) { o.OnListingArmed(); });
    }
    void ArmHarvestTimer() override {
        SearchRun* run = m_run.load();
        if (!run) return;
        run->m_harvestArmed = true;
        run->notify([](RunObserver& o) { o.OnHarvestArmed(); });
    }

    void OnRowsCleared() override {
        if (SearchRun* run = m_run.load()) run->notify([](RunObserver& o) { o.OnRowsCleared(); });
    }
    void OnRowAppended(int row) override {
        if (SearchRun* run = m_run.load()) run->notify([row](RunObserver& o) { o.OnRowAppended(row); });
    }
    void OnCellChanged(int row, int column) override {
        if (SearchRun* run = m_run.load()) run->notify([row, column](RunObserver& o) { o.OnCellChanged(row, column); });
    }
    void OnRowFinished(int row) override {
        SearchRun* run = m_run.load();
        if (!run) return;
        ++run->m_itemsDone;
        run->notify([row](RunObserver& o) { o.OnItemDone(row); });
        run->notifyProgress();
    }

private:
    std::atomic<SearchRun*> m_run;
    std::shared_ptr<SearchWindow> m_window;
};

SearchRun::SearchRun(std::shared_ptr<SearchWindow> window, RunServices services)
    : m_state(std::make_shared<SearchState>()), m_session(services.session), m_services(std::move(services)),
      m_relay(std::make_shared<Relay>(this, std::move(window))) {
    if (!m_session) m_session = std::make_shared<HttpSession>();
    m_state->Results().SetListener(m_relay.get());
}

SearchRun::~SearchRun() {
    Stop();
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(m_workerMutex);
        workers.swap(m_workers);
    }
    workers.clear();  // joins
    m_state->Results().SetListener(nullptr);
    m_relay->Detach();
}

void SearchRun::AddObserver(RunObserver* observer) {
    std::lock_guard lock(m_observerMutex);
    m_observers.push_back(observer);
}

void SearchRun::AddObserver(std::shared_ptr<RunObserver> observer) {
    std::lock_guard lock(m_observerMutex);
    m_observers.push_back(observer.get());
    m_keptObservers.push_back(std::move(observer));
}

template <typename Call> void SearchRun::notify(Call&& call) {
    std::vector<RunObserver*> observers;
    {
        std::lock_guard lock(m_observerMutex);
        observers = m_observers;
    }
    for (RunObserver* observer : observers)
        call(*observer);
}

void SearchRun::tally(std::string_view body) {
    const RunPhase phase = m_phase.load();
    if (phase != RunPhase::Walk && phase != RunPhase::Harvest) return;
    std::lock_guard lock(m_tallyMutex);
    FetchTally& tally = phase == RunPhase::Harvest ? m_harvestTally : m_walkTally;
    ++tally.asked;
    if (body.empty()) ++tally.unanswered;
    if (!body.empty() && IsBrokenPage(body)) ++tally.broken;
    if (phase == RunPhase::Walk) {
        const Text text = BytesToText(body);
        // A render error is an answer of its own: the walk goes on with the ordinary pages.
        if (!ContainsText(text, "item.htm?id=") && !ContainsText(text, "default render error")) ++tally.withoutItems;
    }
}

FetchTally SearchRun::WalkTally() const {
    std::lock_guard lock(m_tallyMutex);
    return m_walkTally;
}

FetchTally SearchRun::HarvestTally() const {
    std::lock_guard lock(m_tallyMutex);
    return m_harvestTally;
}

RunProgress SearchRun::Progress() const {
    return RunProgress{m_pagesWalked.load(), m_itemsDone.load(), m_itemsTotal.load()};
}

void SearchRun::notifyProgress() {
    // Workers finish items at once; without the lock a later figure could be
    // told before an earlier one, and the last one heard would be wrong.
    std::lock_guard lock(m_progressMutex);
    const RunProgress progress = Progress();
    notify([&](RunObserver& o) { o.OnProgress(progress); });
}

void SearchRun::setPhase(RunPhase phase) {
    m_phase = phase;
    notify([phase](RunObserver& o) { o.OnPhase(phase); });
}

FetchFunction SearchRun::directFetch() {
    if (m_services.fetch) {
        return [given = m_services.fetch, stop = m_stop.get_token()](std::string_view address) {
            return given(address, stop);
        };
    }
    return [session = m_session, stop = m_stop.get_token()](std::string_view address) {
        return session->FetchBytes(address, stop);
    };
}

SearchContext SearchRun::Context() {
    SearchContext context;
    context.state = m_state;
    context.window = m_relay;
    context.chain = m_relay;
    context.stop = m_stop.get_token();
    // The context lives no longer than the run's workers, which the run joins.
    SearchRun* run = this;
    context.fetch = [run, fetch = directFetch()](std::string_view address) {
        Bytes body = fetch(address);
        run->tally(body);
        return body;
    };
    if (m_services.sleep) {
        context.sleep = m_services.sleep;
    } else {
        std::stop_token stop = m_stop.get_token();
        context.sleep = [stop](std::chrono::milliseconds pause) { PauseUnlessStopped(pause, stop); };
    }
    if (m_services.clearBrowserCache) {
        context.clearBrowserCache = m_services.clearBrowserCache;
    } else {
        std::shared_ptr<HttpSession> session = m_session;
        context.clearBrowserCache = [session](CacheMode mode) {
            if (mode == CacheMode::Cookies) session->Cookies().Clear();
        };
    }
    return context;
}

bool SearchRun::Launch(std::string_view typed) {
    // The launch's own StartCapture moves the run to its capture.
    if (!LaunchSearch(*m_relay, *m_state, typed)) return false;
    m_captureRequested = false;
    return true;
}

void SearchRun::Captured() {
    m_relay->ArmListingTimer();
}

void SearchRun::startWorker(std::function<void()> routine) {
    std::lock_guard lock(m_workerMutex);
    ++m_busy;
    m_workers.emplace_back([this, routine = std::move(routine)] {
        routine();
        --m_busy;
        m_busy.notify_all();
    });
}

void SearchRun::StartWalk() {
    startWorker([this] { Walk(); });
}

void SearchRun::Walk() {
    const WalkerChoice choice = ChooseListingWalker(Context());
    // An address whose host names neither marketplace has no walker.
    if (choice == WalkerChoice::None) return;
    m_captureRequested = false;
    m_harvestArmed = false;
    setPhase(RunPhase::Walk);
    SearchContext context = Context();
    // A result page that failed is asked for again before the walker sees it.
    // Every page of the walk (or the shop's search page it needs first) counts
    // once in the tally and the progress, however often it was asked for.
    context.fetch = [this,
                     fetch = RetryBrokenPages(directFetch(), context.sleep, context.stop)](std::string_view address) {
        Bytes body = fetch(address);
        tally(body);
        ++m_pagesWalked;
        notifyProgress();
        return body;
    };
    RunWalker(choice, context);
    if (StopRequested()) {
        end(RunStatus::Failed, RF_GBK("已停止：商品列表尚未取完"));
        return;
    }
    // A walker that neither hands over to the harvest nor sends the run back
    // to the capture has failed; its status text says why.
    if (!m_harvestArmed && !m_captureRequested) {
        std::string reason;
        {
            std::lock_guard lock(m_endMutex);
            reason = m_lastStatus;
        }
        end(RunStatus::Failed, reason);
    }
}

void SearchRun::StartHarvest() {
    startWorker([this] { Harvest(); });
}

void SearchRun::Harvest() {
    setPhase(RunPhase::Harvest);
    // Read once: the walker that filled the buffer has ended before the harvest starts.
    const std::string itemIds = m_state->ItemIds().Text();
    const std::optional<TextList> lines = HarvestLinesOf(itemIds);
    m_itemsTotal = lines ? lines->Count() : 0;
    m_itemsDone = 0;
    notifyProgress();
    const Market market = m_state->HarvestMarket();
    HarvestPool pool(Context(), market, HarvestStepFor(market), m_services.jobs, m_services.pauseAfterItem);
    {
        std::lock_guard lock(m_poolMutex);
        std::set<int> positions;
        for (const auto& [position, cells] : m_finishedRows) positions.insert(position);
        // A resumed run's finished items: their rows put back whole, no request asked.
        pool.SkipPositions(std::move(positions), [this, context = Context()](int row, int position) {
            FillFinishedRow(context, row, m_finishedRows.at(position));
        });
        applyPace(pool);
        m_pool = &pool;
    }
    pool.Run(itemIds);
    {
        std::lock_guard lock(m_poolMutex);
        m_pool = nullptr;
    }
    if (StopRequested()) {
        end(RunStatus::Partial, RF_GBK("已停止"));
        return;
    }
    // A redirect of the walk may have sent the run back to the capture while
    // this harvest ran: the run goes on with the walk that capture starts.
    if (m_captureRequested && m_phase.load() == RunPhase::Capture) return;
    std::string reason;
    {
        std::lock_guard lock(m_endMutex);
        reason = m_lastStatus;
    }
    end(lines ? RunStatus::Complete : RunStatus::Failed, reason);
}

void SearchRun::applyPace(HarvestPool& pool) {
    pool.SetActiveWorkers(m_pace.workers);
    pool.SetPauseFactor(m_pace.pauseFactor);
}

void SearchRun::SetHarvestPace(HarvestPace pace) {
    std::lock_guard lock(m_poolMutex);
    m_pace = pace;
    if (m_pool) applyPace(*m_pool);
}

void SearchRun::SetFinishedRows(FinishedRows rows) {
    m_finishedRows = std::move(rows);
}

void SearchRun::Stop() {
    m_stop.request_stop();
}

bool SearchRun::WaitForWorkers(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int busy = m_busy.load(); busy != 0; busy = m_busy.load()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Wakes on every change of the count; a short poll bounds the wait.
        PauseUnlessStopped(std::chrono::milliseconds(5), {});
    }
    return true;
}

void SearchRun::Abandon(RunStatus status, std::string reason) {
    end(status, std::move(reason));
}

void SearchRun::end(RunStatus status, std::string reason) {
    RunEnd ending;
    {
        std::lock_guard lock(m_endMutex);
        if (m_ended.exchange(true)) return;
        m_ending.status = status;
        m_ending.reason = std::move(reason);
        m_ending.rows = m_state->Results().RowCount();
        ending = m_ending;
    }
    setPhase(RunPhase::Ended);
    notify([&](RunObserver& o) { o.OnEnded(ending); });
}

RunEnd SearchRun::Ending() const {
    std::lock_guard lock(m_endMutex);
    return m_ending;
}

}  // namespace rongfan
