// The harvest on a pool of workers against a marketplace in memory: rows in
// the order of the items whatever finishes first, no more requests at once
// than workers, one worker asking exactly what the harvester alone asks, a
// stop that ends every worker, a pace that changes while it runs, and
// positions a resumed run already has.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harvest/Harvesters.h"
#include "run/HarvestPool.h"
#include "support/FakeMarket.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

using testing::FakeMarket;

std::string pageOf(int item) {
    return "http://item.taobao.com/item.htm?id=" + std::to_string(item);
}

// A Taobao shop of `items` items numbered from 1: each page names its title
// and its collections counter.
std::vector<std::string> taobaoShop(FakeMarket& market, int items) {
    std::vector<std::string> lines;
    for (int i = 1; i <= items; ++i) {
        const std::string id = std::to_string(i);
        market.Answer(pageOf(i), Utf8ToGbk("<title>item " + id + "-淘宝网</title>ICCP_1_" + id + ","));
        market.Answer("http://count.taobao.com/counter3?keys=ICCP_1_" + id + "&callback=json",
                      "json({\"ICCP_1_" + id + "\":" + std::to_string(100 + i) + "});");
        lines.push_back(id);
    }
    return lines;
}

// Counts the requests under way; `hold` may keep a request waiting on a
// condition of the others (with a generous deadline: a liveness bound).
class InFlight {
public:
    FetchFunction Wrap(FetchFunction fetch, std::function<bool(std::string_view, InFlight&)> hold = {}) {
        return [this, fetch = std::move(fetch), hold = std::move(hold)](std::string_view address) {
            {
                std::lock_guard lock(m_mutex);
                ++m_now;
                m_most = std::max(m_most, m_now);
                m_changed.notify_all();
            }
            if (hold) hold(address, *this);
            Bytes body = fetch(address);
            {
                std::lock_guard lock(m_mutex);
                --m_now;
                m_changed.notify_all();
            }
            return body;
        };
    }
    // Waits until `n` requests have been under way at once (false after a minute).
    bool WaitFor(int n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_most >= n; });
    }
    int Most() {
        std::lock_guard lock(m_mutex);
        return m_most;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_now = 0;
    int m_most = 0;
};

std::string text(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + "\r\n";
    return out;
}

TEST(HarvestPool, OneWorkerAsksExactlyWhatTheHarvesterAloneAsks) {
    FakeMarket alone;
    const std::vector<std::string> lines = taobaoShop(alone, 6);
    TaobaoItemHarvester(alone.Context(lines));

    FakeMarket pooled;
    taobaoShop(pooled, 6);
    HarvestPool pool(pooled.Context(lines), Market::Taobao, &HarvestTaobaoItem, 1);
    pool.Run(text(lines));
    EXPECT_EQ(pooled.Events(), alone.Events());
    EXPECT_EQ(pooled.Rows(), alone.Rows());
    EXPECT_EQ(pooled.window->Calls(), alone.window->Calls());
}

TEST(HarvestPool, RowsFollowTheItemsWhateverFinishesFirst) {
    FakeMarket market;
    const std::vector<std::string> lines = taobaoShop(market, 12);
    FakeMarket expected;
    taobaoShop(expected, 12);
    TaobaoItemHarvester(expected.Context(lines));

    SearchContext context = market.Context(lines);
    std::shared_ptr<SearchState> state = context.state;
    // Item 1's page comes last: it waits until every other row is finished.
    InFlight inFlight;
    context.fetch = inFlight.Wrap(context.fetch, [state](std::string_view address, InFlight&) {
        if (address != pageOf(1)) return true;
        for (int waited = 0; waited < 6000; ++waited) {
            int finished = 0;
            for (const ResultRow& row : state->Results().Rows())
                finished += row.finished ? 1 : 0;
            if (finished == 11) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    });
    HarvestPool pool(context, Market::Taobao, &HarvestTaobaoItem, 4);
    pool.Run(text(lines));

    EXPECT_EQ(market.Rows(), expected.Rows());
    for (const ResultRow& row : market.Results().Rows())
        EXPECT_TRUE(row.finished);
    EXPECT_EQ(market.window->status, expected.window->status);
    EXPECT_LE(inFlight.Most(), 4);
}

TEST(HarvestPool, NeverMoreRequestsAtOnceThanWorkers) {
    for (const int jobs : {2, 3, 5}) {
        SCOPED_TRACE(jobs);
        FakeMarket market;
        const std::vector<std::string> lines = taobaoShop(market, 20);
        SearchContext context = market.Context(lines);
        InFlight inFlight;
        // The first requests wait until every worker has one under way: the
        // pool must really run `jobs` at once, and never more.
        std::atomic<int> started{0};
        context.fetch = inFlight.Wrap(context.fetch, [&started, jobs](std::string_view, InFlight& flight) {
            if (++started <= jobs) flight.WaitFor(jobs);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return true;
        });
        HarvestPool pool(context, Market::Taobao, &HarvestTaobaoItem, jobs);
        pool.Run(text(lines));
        EXPECT_EQ(inFlight.Most(), jobs);
        EXPECT_EQ(market.Rows().size(), 20u);
        EXPECT_EQ(market.FetchCount(pageOf(20)), 1);
    }
}

TEST(HarvestPool, AStopEndsEveryWorkerAndLeavesInterruptedItemsUnfinished) {
    FakeMarket market;
    const std::vector<std::string> lines = taobaoShop(market, 20);
    std::stop_source stop;
    SearchContext context = market.Context(lines);
    context.stop = stop.get_token();
    InFlight inFlight;
    // Every item page waits for the stop, as a page that never answers does.
    context.fetch = inFlight.Wrap(context.fetch, [token = stop.get_token()](std::string_view, InFlight&) {
        PauseUnlessStopped(std::chrono::minutes(2), token);
        return true;
    });
    HarvestPool pool(context, Market::Taobao, &HarvestTaobaoItem, 4);
    std::thread stopper([&] {
        inFlight.WaitFor(4);
        stop.request_stop();
    });
    pool.Run(text(lines));
    stopper.join();

    const std::vector<ResultRow> rows = market.Results().Rows();
    EXPECT_EQ(rows.size(), 4u);  // the items under way, and no other taken
    for (const ResultRow& row : rows)
        EXPECT_FALSE(row.finished);
    EXPECT_NE(market.window->status, Utf8ToGbk("已完成任务！"));
}

TEST(HarvestPool, ActiveWorkersAndThePauseChangeWhileItRuns) {
    FakeMarket market;
    const std::vector<std::string> lines = taobaoShop(market, 16);
    SearchContext context = market.Context(lines);
    InFlight inFlight;
    HarvestPool* running = nullptr;
    // One worker until item 6's page; from then on three, and the pages of
    // items 7 to 9 (one on each worker) wait until three requests are under way.
    context.fetch = inFlight.Wrap(context.fetch, [&](std::string_view address, InFlight& flight) {
        if (address == pageOf(6)) {
            running->SetPauseFactor(3);
            running->SetActiveWorkers(3);
        } else if (address == pageOf(7) || address == pageOf(8) || address == pageOf(9)) {
            flight.WaitFor(3);
        }
        return true;
    });
    HarvestPool pool(context, Market::Taobao, &HarvestTaobaoItem, 4, std::chrono::milliseconds(10));
    running = &pool;
    pool.SetActiveWorkers(1);
    pool.SetPauseFactor(2);
    EXPECT_EQ(pool.ActiveWorkers(), 1);
    pool.Run(text(lines));

    // Alone, the first five items went one after the other, each with its pause.
    const std::vector<std::string> events = market.Events();
    std::vector<std::string> firstFive;
    for (int i = 1; i <= 5; ++i) {
        const std::string id = std::to_string(i);
        firstFive.insert(firstFive.end(),
                         {"GET " + pageOf(i), "sleep 1", "GET http://count.taobao.com/counter3?keys=ICCP_1_" + id +
                                                             "&callback=json",
                          "sleep 20"});
    }
    ASSERT_GE(events.size(), firstFive.size());
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + static_cast<long>(firstFive.size())), firstFive);
    EXPECT_EQ(inFlight.Most(), 3);
    EXPECT_EQ(std::count(events.begin(), events.end(), "sleep 30"), 11);
    EXPECT_EQ(market.Rows().size(), 16u);
}

TEST(HarvestPool, PositionsAlreadyDoneKeepTheirPlaceAndAreNotAsked) {
    FakeMarket market;
    const std::vector<std::string> lines = taobaoShop(market, 5);
    std::vector<std::pair<int, int>> restored;
    SearchContext context = market.Context(lines);
    HarvestPool pool(context, Market::Taobao, &HarvestTaobaoItem, 3);
    pool.SkipPositions({2, 4}, [&](int row, int position) {
        restored.emplace_back(row, position);
        context.state->Results().SetCell(row, 1, "kept " + std::to_string(position));
        context.state->Results().FinishRow(row);
    });
    pool.Run(text(lines));

    EXPECT_EQ(restored, (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(market.FetchCount(pageOf(2)), 0);
    EXPECT_EQ(market.FetchCount(pageOf(4)), 0);
    const auto rows = market.Rows();
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[static_cast<std::size_t>(i)][0], std::to_string(i + 1));
        const bool skipped = i == 1 || i == 3;
        EXPECT_EQ(rows[static_cast<std::size_t>(i)][1],
                  skipped ? "kept " + std::to_string(i + 1) : Utf8ToGbk("item " + std::to_string(i + 1)));
    }
    EXPECT_EQ(market.window->status, Utf8ToGbk("已完成任务！"));
}

}  // namespace
}  // namespace rongfan
