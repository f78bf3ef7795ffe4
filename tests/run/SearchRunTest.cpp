// A run of the engine against the simulated marketplace, driven as the CLI
// drives it and as the desktop's ticks drive it: what its observers hear, its
// typed rows, and a stop in the middle of each step.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "capture/CaptureRules.h"
#include "host/Host.h"
#include "run/HeadlessSearch.h"
#include "run/SearchRun.h"
#include "support/Marketsim.h"
#include "support/RecorderWindow.h"
#include "text/Gbk.h"
#include "text/Text.h"

namespace rongfan {
namespace {

using testing::Marketsim;
using testing::RecorderWindow;

// Everything an observer hears, in order, and a way to wait for a moment of it.
class Listener final : public RunObserver {
public:
    void OnPhase(RunPhase phase) override { note("phase " + std::to_string(static_cast<int>(phase))); }
    void OnListingArmed() override { note("listing"); }
    void OnHarvestArmed() override { note("harvest"); }
    void OnRowsCleared() override { note("cleared"); }
    void OnItemDone(int row) override {
        std::lock_guard lock(m_mutex);
        done.push_back(row);
        m_changed.notify_all();
    }
    void OnProgress(const RunProgress& progress) override {
        std::lock_guard lock(m_mutex);
        last = progress;
        m_changed.notify_all();
    }
    void OnEnded(const RunEnd& end) override {
        std::lock_guard lock(m_mutex);
        ended.push_back(end);
        events.push_back("ended");
        m_changed.notify_all();
    }

    // Waits (at most a minute: a liveness bound, not a timing check) until `ready` holds.
    template <typename Ready>
    bool WaitUntil(Ready ready) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return ready(*this); });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> events;
    std::vector<int> done;
    std::vector<RunEnd> ended;
    RunProgress last;

private:
    void note(std::string event) {
        std::lock_guard lock(m_mutex);
        events.push_back(std::move(event));
        m_changed.notify_all();
    }
};

std::string phase(RunPhase p) { return "phase " + std::to_string(static_cast<int>(p)); }

class SearchRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_market = std::make_unique<Marketsim>(std::vector<std::string>{
            "--shop", "kind=taobao-async,host=run.taobao.com,items=30,seed=5", "--shop",
            "kind=tmall-redirect,host=run-old.tmall.com,items=20,seed=6,target=run-new.tmall.com"});
        ASSERT_TRUE(m_market->Started());
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(name);
        ::setenv("http_proxy", m_market->Proxy().c_str(), 1);
        m_truth = nlohmann::json::parse(testing::MarketsimExpected(
            {"--shop", "kind=taobao-async,host=run.taobao.com,items=30,seed=5", "--shop",
             "kind=tmall-redirect,host=run-old.tmall.com,items=20,seed=6,target=run-new.tmall.com"}));
    }
    void TearDown() override { ::unsetenv("http_proxy"); }

    // The truth's rows of shop `index`, GBK as the run's cells hold them.
    std::vector<ResultCells> truthRows(std::size_t index) const {
        std::vector<ResultCells> rows;
        for (const auto& row : m_truth["shops"][index]["rows"]) {
            ResultCells cells;
            for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = Utf8ToGbk(row[c].get<std::string>());
            rows.push_back(cells);
        }
        return rows;
    }

    std::unique_ptr<Marketsim> m_market;
    nlohmann::json m_truth;
};

TEST_F(SearchRunTest, HeadlessRunGivesTypedRowsAndTellsItsObserversInOrder) {
    auto window = std::make_shared<RecorderWindow>();
    SearchRun run(window, {});
    Listener listener;
    run.AddObserver(&listener);

    const HeadlessOutcome outcome = RunHeadless(run, "run.taobao.com");
    ASSERT_EQ(outcome.kind, HeadlessOutcome::Kind::Harvested);
    EXPECT_EQ(run.Results().CellRows(), truthRows(0));

    // Every row is finished, keyed by its item id, its numbers parsed beside its cells.
    const std::vector<ResultRow> rows = run.Results().Rows();
    ASSERT_EQ(rows.size(), 30u);
    for (const ResultRow& row : rows) {
        EXPECT_TRUE(row.finished);
        EXPECT_EQ(row.key.market, Market::Taobao);
        EXPECT_NE(row.cells[ColumnSlot(ResultColumn::Url)].find("id=" + row.key.id), std::string::npos);
        EXPECT_EQ(row.numbers.collections, ParseCount(row.cells[ColumnSlot(ResultColumn::Collections)]));
        ASSERT_TRUE(row.numbers.priceLow.has_value()) << row.cells[ColumnSlot(ResultColumn::Price)];
    }

    const std::vector<std::string> expected = {phase(RunPhase::Capture), "listing", phase(RunPhase::Walk), "harvest",
                                               phase(RunPhase::Harvest), "cleared", phase(RunPhase::Ended), "ended"};
    EXPECT_EQ(listener.events, expected);
    EXPECT_EQ(listener.done.size(), 30u);
    EXPECT_EQ(listener.last.itemsDone, 30);
    EXPECT_EQ(listener.last.itemsTotal, 30);
    EXPECT_GE(listener.last.pagesWalked, 2);
    ASSERT_EQ(listener.ended.size(), 1u);
    EXPECT_EQ(listener.ended[0].status, RunStatus::Complete);
    EXPECT_EQ(listener.ended[0].rows, 30);
    EXPECT_EQ(listener.ended[0].reason, Utf8ToGbk("已完成任务！"));
    // The routines' window calls reached the front end's window.
    EXPECT_EQ(window->statuses.back(), Utf8ToGbk("已完成任务！"));
    EXPECT_FALSE(window->locked);
}

TEST_F(SearchRunTest, AShopThatMovedIsCapturedAgainAndWalkedTwice) {
    auto window = std::make_shared<RecorderWindow>();
    SearchRun run(window, {});
    const HeadlessOutcome outcome = RunHeadless(run, "run-old.tmall.com");
    ASSERT_EQ(outcome.kind, HeadlessOutcome::Kind::Harvested);
    EXPECT_EQ(outcome.recaptures, 1);
    EXPECT_EQ(run.Results().CellRows(), truthRows(1));
    EXPECT_EQ(run.Ending().status, RunStatus::Complete);
}

// The desktop's ticks start the steps on the run's own workers. A stop in the
// middle of the harvest ends the run at once: the item under way gives up its
// fetch, no further item starts, and the rows already finished stay.
TEST_F(SearchRunTest, AStopMidHarvestEndsTheRunAndKeepsItsFinishedRows) {
    auto window = std::make_shared<RecorderWindow>();
    RunServices services;
    auto session = std::make_shared<HttpSession>();
    services.session = session;
    // The fourth item page never answers: only a stop ends its fetch.
    std::atomic<int> itemPages{0};
    std::promise<void> fourthAsked;
    services.fetch = [session, &itemPages, &fourthAsked](std::string_view address, std::stop_token stop) -> Bytes {
        if (ContainsText(address, "item.htm") && ++itemPages == 4) {
            fourthAsked.set_value();
            PauseUnlessStopped(std::chrono::hours(1), stop);
            return {};
        }
        return session->FetchBytes(address, stop);
    };
    SearchRun run(window, std::move(services));
    Listener listener;
    run.AddObserver(&listener);

    ASSERT_TRUE(run.Launch("run.taobao.com"));
    const Bytes page = session->FetchBytes(run.State().SearchUrl());
    run.State().SetCapturedPage(NormaliseCapturedPage(BytesToText(page)));
    run.StartWalk();
    ASSERT_TRUE(listener.WaitUntil([](Listener& l) {
        return std::find(l.events.begin(), l.events.end(), "harvest") != l.events.end();
    }));
    std::future<void> asked = fourthAsked.get_future();
    run.StartHarvest();
    ASSERT_EQ(asked.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(listener.done.size(), 3u);

    run.Stop();
    ASSERT_TRUE(run.WaitForWorkers(std::chrono::minutes(1)));
    ASSERT_TRUE(listener.WaitUntil([](Listener& l) { return !l.ended.empty(); }));
    EXPECT_EQ(listener.ended[0].status, RunStatus::Partial);
    EXPECT_EQ(itemPages.load(), 4);  // nothing was asked after the stop
    const std::vector<ResultRow> rows = run.Results().Rows();
    ASSERT_GE(rows.size(), 3u);
    const std::vector<ResultCells> truth = truthRows(0);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(rows[i].finished);
        EXPECT_EQ(rows[i].cells, truth[i]);
    }
    for (std::size_t i = 3; i < rows.size(); ++i) EXPECT_FALSE(rows[i].finished);
    // A stopped harvest does not claim to have finished.
    EXPECT_NE(window->statuses.back(), Utf8ToGbk("已完成任务！"));
}

TEST_F(SearchRunTest, AStopDuringTheWalkEndsWithoutAHarvest) {
    auto window = std::make_shared<RecorderWindow>();
    RunServices services;
    auto session = std::make_shared<HttpSession>();
    services.session = session;
    // The second result page never answers.
    services.fetch = [session](std::string_view address, std::stop_token stop) -> Bytes {
        if (ContainsText(address, "pageNo=2")) {
            PauseUnlessStopped(std::chrono::hours(1), stop);
            return {};
        }
        return session->FetchBytes(address, stop);
    };
    SearchRun run(window, std::move(services));
    Listener listener;
    run.AddObserver(&listener);
    ASSERT_TRUE(run.Launch("run.taobao.com"));
    run.State().SetCapturedPage(NormaliseCapturedPage(BytesToText(session->FetchBytes(run.State().SearchUrl()))));
    run.StartWalk();
    ASSERT_TRUE(listener.WaitUntil([](Listener& l) { return l.last.pagesWalked >= 1; }));
    run.Stop();
    ASSERT_TRUE(run.WaitForWorkers(std::chrono::minutes(1)));
    EXPECT_FALSE(run.HarvestArmed());
    ASSERT_EQ(listener.ended.size(), 1u);
    EXPECT_EQ(listener.ended[0].status, RunStatus::Failed);
    EXPECT_EQ(window->harvestArmed, 0);
}

}  // namespace
}  // namespace rongfan
