#include "run/SearchRun.h"

#include <cmath>
#include <condition_variable>

#include "capture/CaptureRules.h"
#include "capture/ShopAddress.h"
#include "harvest/HarvestSteps.h"
#include "harvest/Harvesters.h"
#include "host/DataFolder.h"
#include "host/Host.h"
#include "run/CoolDown.h"
#include "run/PageRetry.h"
#include "run/WallTexts.h"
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
        // A walk that a wall or a stop cut short has not found every item.
        if (run->stepToken().stop_requested()) return;
        // Result pages came, and none of them lists an item or says that the
        // shop has none: an empty list here would be a wrong answer.
        // A walk that sent the run to a new capture finds its items in the next walk.
        if (!run->m_captureRequested.load() &&
            run->m_layout.ListingUnrecognised(run->m_state->ItemIds().LineCount(), run->m_state->CapturedPage())) {
            run->m_listingFailed = true;
            return;
        }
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
        int cooled = run->m_coolItems.load();
        while (cooled >= 0 &&
               !run->m_coolItems.compare_exchange_weak(cooled, cooled + 1 >= CoolDown::Items ? -1 : cooled + 1)) {
        }
        if (cooled >= 0) run->coolPool();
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

    WallGuard::Fetcher fetch;
    if (m_services.fetchAnswer) {
        fetch = m_services.fetchAnswer;
    } else if (m_services.fetch) {
        // Bytes alone: an empty answer is a failed fetch, and only bodies can show a wall.
        fetch = [given = m_services.fetch](std::string_view address, std::stop_token stop) {
            FetchResult result;
            result.body = given(address, stop);
            result.error = result.body.empty() ? FetchError::Failed : FetchError::None;
            result.status = result.body.empty() ? 0 : 200;
            result.finalAddress = std::string(address);
            return result;
        };
    } else {
        fetch = [session = m_session](std::string_view address, std::stop_token stop) {
            return session->Fetch(address, stop);
        };
    }
    WallGuard::Pauser pause;
    if (m_services.sleep) {
        pause = [sleep = m_services.sleep](std::chrono::milliseconds length, std::stop_token stop) {
            sleep(length);
            return !stop.stop_requested();
        };
    } else {
        pause = [](std::chrono::milliseconds length, std::stop_token stop) { return PauseUnlessStopped(length, stop); };
    }
    m_guard = std::make_shared<WallGuard>(std::move(fetch), std::move(pause), m_services.refusalPauses);
    // The first wall stops the step at once: no routine spends its retries against it.
    m_guard->SetWallHandler([this](const MetWall&) { stopStep(); });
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

void SearchRun::tally(const GuardedAnswer& answer) {
    if (!answer.asked) return;
    const RunPhase phase = m_phase.load();
    if (phase != RunPhase::Walk && phase != RunPhase::Harvest) return;
    // A wall is no missing answer: the run says what it met.
    if (WallOf(answer.kind)) return;
    tallyBody(phase, answer.kind == AnswerKind::Answer ? std::string_view(answer.result.body) : "");
}

void SearchRun::tallyBody(RunPhase phase, std::string_view body) {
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

std::stop_token SearchRun::stepToken() {
    std::lock_guard lock(m_stepMutex);
    return m_stepStop.get_token();
}

void SearchRun::stopStep() {
    std::lock_guard lock(m_stepMutex);
    m_stepStop.request_stop();
}

std::chrono::milliseconds SearchRun::paced(std::chrono::milliseconds pause) const {
    const int cooled = m_coolItems.load();
    if (cooled < 0) return pause;
    const double factor = CoolDown::PaceAfter(cooled, 1).pauseFactor;
    return std::chrono::milliseconds(std::llround(static_cast<double>(pause.count()) * factor));
}

SearchContext SearchRun::Context() {
    SearchContext context;
    context.state = m_state;
    context.window = m_relay;
    context.chain = m_relay;
    const std::stop_token stop = stepToken();
    context.stop = stop;
    // The context lives no longer than the run's workers, which the run joins.
    SearchRun* run = this;
    context.fetch = [run, stop](std::string_view address) {
        GuardedAnswer answer = run->m_guard->Fetch(address, stop);
        run->tally(answer);
        return answer.TakeBody();
    };
    if (m_services.sleep) {
        context.sleep = [run, sleep = m_services.sleep](std::chrono::milliseconds pause) { sleep(run->paced(pause)); };
    } else {
        context.sleep = [run, stop](std::chrono::milliseconds pause) { PauseUnlessStopped(run->paced(pause), stop); };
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

GuardedAnswer SearchRun::FetchAnswer(std::string_view address) {
    GuardedAnswer answer = m_guard->Fetch(address, stepToken());
    tally(answer);
    return answer;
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
    m_listingFailed = false;
    setPhase(RunPhase::Walk);
    SearchContext context = Context();
    // A result page that failed is asked for again before the walker sees it.
    // Every page of the walk (or the shop's search page it needs first) counts
    // once in the tally and the progress, however often it was asked for.
    // The walk is one thread: the flag tells whether the page's last answer
    // counts (it was asked, and no wall came instead).
    auto counts = std::make_shared<bool>(false);
    FetchFunction guarded = [this, stop = context.stop, counts](std::string_view address) {
        GuardedAnswer answer = m_guard->Fetch(address, stop);
        *counts = answer.asked && !WallOf(answer.kind);
        return answer.TakeBody();
    };
    // A wall stops the step, and with it the retries.
    context.fetch = [this, counts, fetch = RetryBrokenPages(std::move(guarded), context.sleep, context.stop)](
                        std::string_view address) {
        Bytes body = fetch(address);
        if (*counts) tallyBody(RunPhase::Walk, body);
        ++m_pagesWalked;
        notifyProgress();
        m_layout.NoteListing(body);
        if (!body.empty()) m_layout.KeepSample(address, body);
        return body;
    };
    RunWalker(choice, context);
    if (StopRequested()) {
        end(RunStatus::Failed, RF_GBK("已停止：商品列表尚未取完"));
        return;
    }
    if (PauseIfWalled(RunPhase::Walk)) return;
    if (m_listingFailed) {
        endUnrecognised(ListingLayoutUnrecognisedStatus());
        return;
    }
    // The walk read its pages: none of them is kept.
    m_layout.TakeSample();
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
    harvest(false);
}

ItemHarvestStep SearchRun::watchedStep(Market market) {
    // Each item's step gets a fetch that notes whether its page answered, and
    // whether an answer held the marker the harvester reads the page by.
    return
        [this, inner = HarvestStepFor(market), market](const SearchContext& context, int row, std::string_view line) {
            const std::string& marker = ItemPageMarker(market);
            bool answered = false;
            bool recognised = false;
            SearchContext item = context;
            // The run's own fetch, as Context() makes it, with the answer's status at hand:
            // an error page is a page that did not come, not one of another layout.
            item.fetch = [&, stop = context.stop](std::string_view address) {
                GuardedAnswer answer = m_guard->Fetch(address, stop);
                tally(answer);
                const bool page = answer.kind == AnswerKind::Answer && answer.result.status == 200 &&
                                  !answer.result.body.empty() && ContainsText(address, "item.htm");
                Bytes body = answer.TakeBody();
                if (page) {
                    answered = true;
                    // Read as the harvester reads it: up to the first zero byte.
                    const std::string_view text = std::string_view(body).substr(0, body.find('\0'));
                    if (ContainsText(text, marker))
                        recognised = true;
                    else
                        m_layout.KeepSample(address, body);
                }
                return body;
            };
            inner(item, row, line);
            if (item.Stopped()) return;
            if (m_layout.NoteItem(answered, recognised) == LayoutWatch::Verdict::Unrecognised) {
                m_layoutFailed = true;
                stopStep();
            }
        };
}

void SearchRun::harvest(bool remaining) {
    setPhase(RunPhase::Harvest);
    const SearchContext context = Context();
    // Read once: the walker that filled the buffer has ended before the harvest starts.
    const std::string itemIds = m_state->ItemIds().Text();
    const std::optional<TextList> lines = HarvestLinesOf(itemIds);
    m_itemsTotal = lines ? lines->Count() : 0;
    if (!remaining) m_itemsDone = 0;
    notifyProgress();
    const Market market = m_state->HarvestMarket();
    HarvestPool pool(context, market, watchedStep(market), m_services.jobs, m_services.pauseAfterItem);
    {
        std::lock_guard lock(m_poolMutex);
        std::set<int> positions;
        for (const auto& [position, cells] : m_finishedRows)
            positions.insert(position);
        // A resumed run's finished items: their rows put back whole, no request asked.
        pool.SkipPositions(std::move(positions), [this, context](int row, int position) {
            FillFinishedRow(context, row, m_finishedRows.at(position));
        });
        applyPace(pool);
        m_pool = &pool;
    }
    if (remaining) context.window->SetStatus(RF_GBK("正在下载数据中……"));
    pool.Run(itemIds, remaining);
    {
        std::lock_guard lock(m_poolMutex);
        m_pool = nullptr;
    }
    if (StopRequested()) {
        end(RunStatus::Partial, RF_GBK("已停止"));
        return;
    }
    if (m_layoutFailed) {
        endUnrecognised(ItemLayoutUnrecognisedStatus());
        return;
    }
    if (PauseIfWalled(RunPhase::Harvest)) return;
    // A redirect of the walk may have sent the run back to the capture while
    // this harvest ran: the run goes on with the walk that capture starts.
    if (m_captureRequested && m_phase.load() == RunPhase::Capture) return;
    // Fewer items than the layout's sample: judged on all of them.
    if (lines && m_layout.Final() == LayoutWatch::Verdict::Unrecognised) {
        endUnrecognised(ItemLayoutUnrecognisedStatus());
        return;
    }
    m_layout.TakeSample();
    std::string reason;
    {
        std::lock_guard lock(m_endMutex);
        reason = m_lastStatus;
    }
    end(lines ? RunStatus::Complete : RunStatus::Failed, reason);
}

void SearchRun::applyPace(HarvestPool& pool) {
    // After a wall the harvest cools down: fewer workers for a while (the
    // pauses grow in the context's sleep).
    int workers = m_pace.workers;
    if (const int cooled = m_coolItems.load(); cooled >= 0)
        workers = std::min(workers, CoolDown::PaceAfter(cooled, pool.Jobs()).workers);
    pool.SetActiveWorkers(workers);
    pool.SetPauseFactor(m_pace.pauseFactor);
}

void SearchRun::coolPool() {
    std::lock_guard lock(m_poolMutex);
    if (m_pool) applyPace(*m_pool);
}

void SearchRun::SetHarvestPace(HarvestPace pace) {
    std::lock_guard lock(m_poolMutex);
    m_pace = pace;
    if (m_pool) applyPace(*m_pool);
}

void SearchRun::SetFinishedRows(FinishedRows rows) {
    m_finishedRows = std::move(rows);
}

void SearchRun::endUnrecognised(std::string reason) {
    m_endedUnrecognised = true;
    if (const std::optional<LayoutWatch::Sample> sample = m_layout.TakeSample()) {
        const std::string folder =
            m_services.unrecognisedFolder.empty() ? DataFolder() + "/unrecognised" : m_services.unrecognisedFolder;
        std::string path = KeepUnrecognisedPage(folder, *sample);
        std::lock_guard lock(m_endMutex);
        m_unrecognisedPage = std::move(path);
    }
    m_relay->UnlockSearch();
    m_relay->SetStatus(reason);
    end(RunStatus::Failed, std::move(reason));
}

std::string SearchRun::UnrecognisedPagePath() const {
    std::lock_guard lock(m_endMutex);
    return m_unrecognisedPage;
}

bool SearchRun::PauseIfWalled(RunPhase step) {
    const std::optional<MetWall> met = m_guard->Wall();
    if (!met || m_ended.load()) return false;
    RunWall wall;
    wall.kind = met->kind;
    wall.address = met->address;
    wall.wallAddress = met->wallAddress;
    wall.step = step;
    if (step == RunPhase::Harvest) {
        wall.itemsDone = m_itemsDone.load();
        wall.itemsTotal = m_itemsTotal.load();
    } else {
        wall.itemsTotal = static_cast<int>(m_state->ItemIds().LineCount());
    }
    {
        std::lock_guard lock(m_endMutex);
        m_wall = wall;
    }
    m_relay->SetStatus(WallStatus(wall));
    setPhase(RunPhase::Wall);
    notify([&](RunObserver& o) { o.OnWall(wall); });
    return true;
}

std::optional<RunWall> SearchRun::Wall() const {
    std::lock_guard lock(m_endMutex);
    return m_wall;
}

AnswerKind SearchRun::ProbeWall() {
    std::string address;
    {
        std::lock_guard lock(m_endMutex);
        if (!m_wall) return AnswerKind::Failed;
        address = m_wall->address;
    }
    return Probe(address).kind;
}

void SearchRun::StartProbeWall(std::function<void(AnswerKind)> done) {
    startWorker([this, done = std::move(done)] { done(ProbeWall()); });
}

GuardedAnswer SearchRun::Probe(std::string_view address) {
    return m_guard->Probe(address, m_stop.get_token());
}

bool SearchRun::GoOn() {
    RunWall wall;
    {
        std::lock_guard lock(m_endMutex);
        if (m_ended.load() || !m_wall || m_phase.load() != RunPhase::Wall) return false;
        // A wall that stopped the capture is passed in the front end's own capture.
        if (m_wall->step != RunPhase::Walk && m_wall->step != RunPhase::Harvest) return false;
        wall = *m_wall;
        m_wall.reset();
    }
    {
        // A stop that came first wins; one that comes later stops the new step.
        std::lock_guard lock(m_stepMutex);
        if (m_stop.stop_requested()) return false;
        m_stepStop = std::stop_source();
    }
    m_guard->Clear();
    if (wall.step == RunPhase::Walk) {
        StartWalk();
    } else {
        m_coolItems = 0;
        startWorker([this] { harvest(true); });
    }
    return true;
}

void SearchRun::EndAtWall(RunStatus status) {
    std::string reason;
    {
        std::lock_guard lock(m_endMutex);
        if (!m_wall) return;
        reason = status == RunStatus::Blocked ? WallStatus(*m_wall) : WallEndedStatus(*m_wall);
    }
    if (m_ended.load()) return;
    m_relay->UnlockSearch();
    m_relay->SetStatus(reason);
    end(status, std::move(reason));
}

void SearchRun::Stop() {
    m_stop.request_stop();
    stopStep();
    // No worker runs while the run waits at a wall: it ends here.
    if (m_phase.load() == RunPhase::Wall) EndAtWall(RunStatus::Partial);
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
