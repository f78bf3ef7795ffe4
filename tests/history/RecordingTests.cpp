/*
 * Tests that drive a history store end to end: beginning a run, setting its item list, adding rows
 * in batches, then ending or reopening the run. A second store then reads the runs, rows, items
 * and listings back. BeginRun must come before SetItemList or AddRows, and EndRun or ReopenRun are
 * accepted only from the states the refused-steps table allows. Two tests fork a child and read a
 * pipe to learn how far it got before the parent judges what it left behind. The last test checks
 * WriterIsAlive on the current process, on altered copies of its identity and on a child that has
 * exited.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <numeric>
#include <thread>

#include "HistoryFixture.h"
#include "history/WriterIdentity.h"

namespace rongfan::testing {
using namespace rongfan::history;
namespace {

using RecordingTest = HistoryTest;

// Writes 120 rows in three AddRows calls, some out of position order, then checks that a separate
// store reads back the run's facts, rows and items exactly.
TEST_F(RecordingTest, RunRecordedInBatchesReadsBackExactly) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    // The fields go in the order the checks below read them: shop base, kind, title, program
    // version, start time.
    RunStart start{"http://shop123.tmall.com", ShopKind::Tmall, "天猫演示店", "1.3", "2026-12-12T18:22:02Z"};
    auto run = store->BeginRun(start);
    ASSERT_HISTORY_OK(run);

    // Tmall lines are whole addresses; the key is their id= value.
    std::vector<RunItem> items;
    // Positions start at 1, so position 1 gets key 600001 and position 120 gets 600120.
    for (std::int64_t position = 1; position <= 120; ++position) {
        const std::string key = std::to_string(600000 + position);
        items.push_back({position, key, "//detail.tmall.com/item.htm?id=" + key + "&skuId=4" + key});
    }
    ASSERT_HISTORY_OK(store->SetItemList(*run, items));

    std::vector<RecordedRow> rows = SampleRows(1, 120);
    rows[4].cells[2] = "276.00-856.00";  // a range: both numbers kept beside the text
    rows[4].priceLow = 276.0;
    rows[4].priceHigh = 856.0;
    rows[5].cells[3].clear();  // empty and not-a-number cells have no number
    rows[5].collections.reset();
    // The row keeps the dash as text with no reviews number, and must come back that way.
    rows[6].cells[6] = "-";
    rows[6].reviews.reset();
    // Quotes, angle brackets, apostrophes and a tab must survive the round trip unchanged.
    rows[7].cells[1] = "含\"引号\"、<尖括号>、'撇号' 和 \t 制表符";
    // Handed over in any order, as a harvest pool finishes them.
    std::reverse(rows.begin() + 50, rows.begin() + 100);
    // A step of 50 gives batches of 50, 50 and 20; the min keeps the last subspan inside the 120
    // rows.
    for (std::size_t first = 0; first < rows.size(); first += 50)
        ASSERT_HISTORY_OK(
            store->AddRows(*run, std::span(rows).subspan(first, std::min<std::size_t>(50, rows.size() - first))));
    ASSERT_HISTORY_OK(store->EndRun(*run, RunStatus::Complete, ""));

    // A reader of its own, as the history window would have.
    auto reader = open();
    ASSERT_NE(reader, nullptr);
    auto info = reader->FindRun(*run);
    ASSERT_HISTORY_OK(info);
    EXPECT_EQ(info->shopBase, "http://shop123.tmall.com");
    EXPECT_EQ(info->kind, ShopKind::Tmall);
    EXPECT_EQ(info->shopTitle, "天猫演示店");
    EXPECT_EQ(info->started, "2026-12-12T18:22:02Z");
    // EndRun stamps its own finish time, so only its length is checked: twenty characters, the
    // same form as the start string.
    EXPECT_EQ(info->finished.size(), 20u);
    EXPECT_EQ(info->status, RunStatus::Complete);
    // The item count comes from SetItemList and the row count from the rows added; both are 120
    // here.
    EXPECT_EQ(info->items, 120);
    EXPECT_EQ(info->rows, 120);
    EXPECT_EQ(info->programVersion, "1.3");

    // RunRows is expected in position order whatever order the rows arrived in, so the written
    // rows are sorted the same way before comparing.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    auto stored = reader->RunRows(*run);
    ASSERT_HISTORY_OK(stored);
    EXPECT_EQ(*stored, rows);
    auto storedItems = reader->RunItems(*run);
    ASSERT_HISTORY_OK(storedItems);
    EXPECT_EQ(*storedItems, items);
}

// A half-filled row for position 3, then a full one in a later call: the later row replaces the
// first, so the run holds two rows, not three.
TEST_F(RecordingTest, RowRecordedTwiceForOnePositionReplacesTheFirst) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    auto run = store->BeginRun(SampleStart());
    ASSERT_HISTORY_OK(run);
    RecordedRow half = SampleRow(3);
    half.cells[3].clear();
    half.collections.reset();
    ASSERT_HISTORY_OK(store->AddRows(*run, std::vector{SampleRow(2), half}));
    ASSERT_HISTORY_OK(store->AddRows(*run, std::vector{SampleRow(3)}));
    auto rows = store->RunRows(*run);
    ASSERT_HISTORY_OK(rows);
    EXPECT_EQ(*rows, SampleRows(2, 3));
    auto info = store->FindRun(*run);
    ASSERT_HISTORY_OK(info);
    EXPECT_EQ(info->rows, 2);
    // No item list was set, so the item count is absent rather than zero.
    EXPECT_FALSE(info->items.has_value());
}

// Steps a run cannot take in its state, or runs that do not exist, are
// refused with the store's own error and change nothing.
TEST_F(RecordingTest, StepsOutOfTurnAreRefused) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    auto complete = store->BeginRun(SampleStart());
    ASSERT_HISTORY_OK(complete);
    ASSERT_HISTORY_OK(store->EndRun(*complete, RunStatus::Complete, ""));
    auto running = store->BeginRun(SampleStart());
    ASSERT_HISTORY_OK(running);
    const std::vector<RecordedRow> rows = SampleRows(1, 2);
    const std::vector<RunItem> items = SampleItems(2);
    // Only two runs exist here, so this id names none and every step on it must report NoSuchRun.
    const std::int64_t missing = 4242;

    struct Case {
        const char* name;
        std::function<HistoryStatus()> step;
        HistoryErrorKind kind;
    };
    // Ending with Running is refused even for a running run, and ReopenRun accepts neither a
    // complete run nor a running one.
    const Case cases[] = {
        {"rows into a complete run", [&] { return store->AddRows(*complete, rows); }, HistoryErrorKind::WrongRunState},
        {"item list of a complete run", [&] { return store->SetItemList(*complete, items); },
         HistoryErrorKind::WrongRunState},
        {"ending a complete run", [&] { return store->EndRun(*complete, RunStatus::Partial, ""); },
         HistoryErrorKind::WrongRunState},
        {"reopening a complete run", [&] { return store->ReopenRun(*complete); }, HistoryErrorKind::WrongRunState},
        {"reopening a running run", [&] { return store->ReopenRun(*running); }, HistoryErrorKind::WrongRunState},
        {"ending as running", [&] { return store->EndRun(*running, RunStatus::Running, ""); },
         HistoryErrorKind::WrongRunState},
        {"rows into no run", [&] { return store->AddRows(missing, rows); }, HistoryErrorKind::NoSuchRun},
        {"ending no run", [&] { return store->EndRun(missing, RunStatus::Complete, ""); }, HistoryErrorKind::NoSuchRun},
        {"reopening no run", [&] { return store->ReopenRun(missing); }, HistoryErrorKind::NoSuchRun},
        {"title of no run", [&] { return store->SetShopTitle(missing, "x"); }, HistoryErrorKind::NoSuchRun},
    };
    // Each refused step must carry the expected error kind and a non-empty message in both English
    // and Chinese.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HistoryStatus status = c.step();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, c.kind);
        EXPECT_FALSE(status.error().english.empty());
        EXPECT_FALSE(status.error().chinese.empty());
    }
    // The refused AddRows must have left the complete run at zero rows.
    auto done = store->FindRun(*complete);
    ASSERT_HISTORY_OK(done);
    EXPECT_EQ(done->status, RunStatus::Complete);
    EXPECT_EQ(done->rows, 0);
    EXPECT_FALSE(store->FindRun(missing).ok());
    EXPECT_FALSE(store->RunRows(missing).ok());
}

// A writer killed mid-run loses at most the batch it was writing; the next
// open turns its run partial, but leaves a living writer's run alone.
TEST_F(RecordingTest, KilledWriterLeavesAPartialRunOfWholeBatches) {
    // The rows go in as 300 batches of ten, and the writer reports each committed batch with one
    // byte on the pipe.
    constexpr std::int64_t Batch = 10;
    constexpr std::int64_t Items = 3000;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The child's return codes 2 to 5 show where it failed; on any failure it exits, its pipe end
    // closes, and the read loop stops early.
    const pid_t writer = ForkChild([&] {
        ::close(pipeEnds[0]);
        auto store = HistoryStore::Open(file());
        if (!store.ok()) return 2;
        auto run = (*store)->BeginRun(SampleStart());
        if (!run.ok() || !(*store)->SetItemList(*run, SampleItems(Items)).ok()) return 3;
        for (std::int64_t first = 1; first <= Items; first += Batch) {
            if (!(*store)->AddRows(*run, SampleRows(first, first + Batch - 1)).ok()) return 4;
            const char done = 'b';
            if (::write(pipeEnds[1], &done, 1) != 1) return 5;
        }
        ::pause();  // never ends the run: only the kill does
        return 0;
    });
    ASSERT_GT(writer, 0);
    ::close(pipeEnds[1]);
    // The parent closed its copy of the write end above, so once the child dies, read returns 0
    // instead of blocking.
    std::int64_t committed = 0;
    char done = 0;
    // Waits for five reported batches, so the run has rows before another store opens the file.
    while (committed < 5 && ::read(pipeEnds[0], &done, 1) == 1)
        ++committed;
    ASSERT_EQ(committed, 5) << "the writer failed before its fifth batch";

    {
        // Opening a store while the writer lives must leave its run Running; the watcher is scoped
        // so it closes before the kill.
        auto watcher = open();
        ASSERT_NE(watcher, nullptr);
        auto runs = watcher->ListRuns();
        ASSERT_HISTORY_OK(runs);
        ASSERT_EQ(runs->size(), 1u);
        EXPECT_EQ(runs->front().status, RunStatus::Running) << "a living writer's run was taken from it";
    }

    ::kill(writer, SIGKILL);
    // A child killed by a signal is expected to report -1 here.
    EXPECT_EQ(WaitExitCode(writer), -1);
    // Bytes the child wrote before it died are counted too, so committed covers every batch it
    // reported.
    while (::read(pipeEnds[0], &done, 1) == 1)
        ++committed;
    ::close(pipeEnds[0]);

    // This open finds the run's writer dead and must mark the run Partial, with a reason and a
    // finish time.
    auto store = open();
    ASSERT_NE(store, nullptr);
    auto runs = store->ListRuns();
    ASSERT_HISTORY_OK(runs);
    ASSERT_EQ(runs->size(), 1u);
    const RunInfo& run = runs->front();
    EXPECT_EQ(run.status, RunStatus::Partial);
    EXPECT_FALSE(run.reason.empty());
    EXPECT_FALSE(run.finished.empty());
    EXPECT_EQ(run.items, Items);
    auto rows = store->RunRows(run.id);
    ASSERT_HISTORY_OK(rows);
    const auto kept = static_cast<std::int64_t>(rows->size());
    // A batch can be committed but not yet reported when the kill lands between AddRows and write:
    // with committed 7, kept may be 70 or 80, never 75.
    EXPECT_EQ(kept % Batch, 0) << "a batch was cut in two";
    EXPECT_GE(kept, committed * Batch) << "a committed batch was lost";
    EXPECT_LE(kept, (committed + 1) * Batch);
    // Batches were added in order, so the kept rows are exactly positions 1 to kept.
    EXPECT_EQ(*rows, SampleRows(1, kept));
    EXPECT_EQ(run.rows, kept);
}

// Resuming: the partial run is reopened under its id, its missing items and
// the one it had half recorded are added, and the result is the run an
// uninterrupted recording makes.
TEST_F(RecordingTest, ResumedRunEqualsAnUninterruptedOne) {
    constexpr std::int64_t Items = 40;
    auto store = open();
    ASSERT_NE(store, nullptr);
    auto whole = store->BeginRun(SampleStart());
    ASSERT_HISTORY_OK(whole);
    ASSERT_HISTORY_OK(store->SetItemList(*whole, SampleItems(Items)));
    ASSERT_HISTORY_OK(store->AddRows(*whole, SampleRows(1, Items)));
    ASSERT_HISTORY_OK(store->EndRun(*whole, RunStatus::Complete, ""));

    // The cut run records positions 1 to 12 and 15, then a half row for 13, and stops Blocked with
    // a reason.
    auto cut = store->BeginRun(SampleStart());
    ASSERT_HISTORY_OK(cut);
    ASSERT_HISTORY_OK(store->SetItemList(*cut, SampleItems(Items)));
    ASSERT_HISTORY_OK(store->AddRows(*cut, SampleRows(1, 12)));
    ASSERT_HISTORY_OK(store->AddRows(*cut, SampleRows(15, 15)));
    RecordedRow half = SampleRow(13);
    half.cells[4].clear();
    half.deals30.reset();
    ASSERT_HISTORY_OK(store->AddRows(*cut, std::vector{half}));
    ASSERT_HISTORY_OK(store->EndRun(*cut, RunStatus::Blocked, "login wall"));

    // A blocked run counts as unfinished, so the cut run is found, together with its reason.
    auto unfinished = store->NewestUnfinishedRun("http://demo.taobao.com");
    ASSERT_HISTORY_OK(unfinished);
    ASSERT_TRUE(unfinished->has_value());
    EXPECT_EQ((*unfinished)->id, *cut);
    EXPECT_EQ((*unfinished)->reason, "login wall");

    ASSERT_HISTORY_OK(store->ReopenRun(*cut));
    auto items = store->RunItems(*cut);
    ASSERT_HISTORY_OK(items);
    EXPECT_EQ(*items, SampleItems(Items));
    // The half row for 13 counts as recorded, and the positions come back ascending.
    auto recorded = store->RecordedPositions(*cut);
    ASSERT_HISTORY_OK(recorded);
    // 1 to 12 from iota, then 13 and 15; 14 was never added.
    std::vector<std::int64_t> expected(12);
    std::iota(expected.begin(), expected.end(), 1);
    expected.insert(expected.end(), {13, 15});
    EXPECT_EQ(*recorded, expected);

    // The full row for 13 replaces the half one, and 14 and 16 to 40 fill the gaps.
    std::vector<RecordedRow> rest{SampleRow(13), SampleRow(14)};
    for (const RecordedRow& row : SampleRows(16, Items))
        rest.push_back(row);
    ASSERT_HISTORY_OK(store->AddRows(*cut, rest));
    ASSERT_HISTORY_OK(store->EndRun(*cut, RunStatus::Complete, ""));

    auto resumed = store->RunRows(*cut);
    auto uninterrupted = store->RunRows(*whole);
    ASSERT_HISTORY_OK(resumed);
    ASSERT_HISTORY_OK(uninterrupted);
    EXPECT_EQ(*resumed, *uninterrupted);
    auto info = store->FindRun(*cut);
    ASSERT_HISTORY_OK(info);
    EXPECT_EQ(info->status, RunStatus::Complete);
    EXPECT_EQ(info->rows, Items);
    // Ending the run Complete clears its blocked reason.
    EXPECT_EQ(info->reason, "");
    // With both runs complete, no unfinished run is left for any shop.
    auto none = store->NewestUnfinishedRun();
    ASSERT_HISTORY_OK(none);
    EXPECT_FALSE(none->has_value());
}

TEST_F(RecordingTest, ListingsPickTheRightRuns) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    const std::string a = "http://a.taobao.com";
    const std::string b = "http://b.taobao.com";
    struct Planned {
        std::string shop;
        std::string started;
        RunStatus status;
    };
    // Out of time order on purpose: the listing orders by start, not by id.
    const std::vector<Planned> planned{
        {a, "2026-11-01T08:00:00Z", RunStatus::Complete},  // 1
        {a, "2026-12-01T08:00:00Z", RunStatus::Complete},  // 2
        {b, "2026-12-02T08:00:00Z", RunStatus::Partial},   // 3
        {a, "2026-12-10T08:00:00Z", RunStatus::Failed},    // 4
        {a, "2026-11-20T08:00:00Z", RunStatus::Complete},  // 5
        {b, "2026-12-11T08:00:00Z", RunStatus::Blocked},   // 6
    };
    std::vector<std::int64_t> ids;
    for (const Planned& p : planned) {
        auto run = store->BeginRun(SampleStart(p.shop, p.started));
        ASSERT_HISTORY_OK(run);
        ASSERT_HISTORY_OK(store->EndRun(*run, p.status, ""));
        ids.push_back(*run);
    }
    const auto idsOf = [](const std::vector<RunInfo>& runs) {
        std::vector<std::int64_t> out;
        for (const RunInfo& run : runs)
            out.push_back(run.id);
        return out;
    };
    auto all = store->ListRuns();
    ASSERT_HISTORY_OK(all);
    // Ordered by start, newest first, in the planned list's numbering: runs 6, 4, 3, 2, 5, 1.
    EXPECT_EQ(idsOf(*all), (std::vector{ids[5], ids[3], ids[2], ids[1], ids[4], ids[0]}));
    // Shop a's runs by start are 4, 2, 5, 1; the limit of three drops run 1.
    auto ofA = store->ListRuns(a, 3);
    ASSERT_HISTORY_OK(ofA);
    EXPECT_EQ(idsOf(*ofA), (std::vector{ids[3], ids[1], ids[4]}));

    // Shop a's complete runs are 1, 2 and 5; by start the newest two are 2 then 5, so the newer
    // one is run 2 even though run 5 has the larger id.
    auto pair = store->LastTwoCompleteRuns(a);
    ASSERT_HISTORY_OK(pair);
    ASSERT_TRUE(pair->has_value());
    EXPECT_EQ((*pair)->older.id, ids[4]);
    EXPECT_EQ((*pair)->newer.id, ids[1]);
    // Shop b has only a partial and a blocked run, so no pair exists.
    auto noPair = store->LastTwoCompleteRuns(b);
    ASSERT_HISTORY_OK(noPair);
    EXPECT_FALSE(noPair->has_value());

    // Run 6 is the newest of the unfinished runs 3 and 6; the failed run 4 is not counted.
    auto unfinished = store->NewestUnfinishedRun();
    ASSERT_HISTORY_OK(unfinished);
    ASSERT_TRUE(unfinished->has_value());
    EXPECT_EQ((*unfinished)->id, ids[5]);
    auto unfinishedOfA = store->NewestUnfinishedRun(a);
    ASSERT_HISTORY_OK(unfinishedOfA);
    EXPECT_FALSE(unfinishedOfA->has_value()) << "a failed run cannot be resumed";

    struct Window {
        int days;
        std::vector<std::pair<std::string, std::int64_t>> shops;  // base and runs within, newest first
    };
    // Before the reference instant, run 6 started 23 hours earlier, run 4 47 hours, run 3 almost
    // 10 days, runs 2 and 5 about 11 and 22 days, and run 1 about 41 days. So a 10-day window
    // holds b's runs 6 and 3 and a's run 4, and b comes first because its newest run is newer.
    const Window windows[] = {{0, {}},
                              {1, {{b, 1}}},
                              {2, {{b, 1}, {a, 1}}},
                              {10, {{b, 2}, {a, 1}}},
                              {30, {{b, 2}, {a, 3}}},
                              {60, {{b, 2}, {a, 4}}}};
    for (const Window& w : windows) {
        SCOPED_TRACE(w.days);
        auto shops = store->ShopsRunWithin(w.days, "2026-12-12T07:00:00Z");
        ASSERT_HISTORY_OK(shops);
        std::vector<std::pair<std::string, std::int64_t>> got;
        for (const ShopInfo& shop : *shops)
            got.emplace_back(shop.base, shop.runs);
        EXPECT_EQ(got, w.shops);
    }
}

// Thread t takes positions t+1, t+5, t+9 and so on, so the four threads of 200 rows cover
// positions 1 to 800 exactly once.
TEST_F(RecordingTest, OneWriterSharedByThreadsKeepsEveryRow) {
    constexpr std::int64_t Threads = 4;
    constexpr std::int64_t PerThread = 200;
    auto store = open();
    ASSERT_NE(store, nullptr);
    auto run = store->BeginRun(SampleStart());
    ASSERT_HISTORY_OK(run);
    std::vector<std::thread> workers;
    // Atomic because several workers may count a failure at the same time.
    std::atomic<int> failures{0};
    for (std::int64_t t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            // Interleaved positions, in batches of five, as a pool finishes items.
            for (std::int64_t i = 0; i < PerThread; i += 5) {
                std::vector<RecordedRow> batch;
                for (std::int64_t j = i; j < i + 5; ++j)
                    batch.push_back(SampleRow(j * Threads + t + 1));
                if (!store->AddRows(*run, batch).ok()) ++failures;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(failures.load(), 0);
    auto rows = store->RunRows(*run);
    ASSERT_HISTORY_OK(rows);
    EXPECT_EQ(*rows, SampleRows(1, Threads * PerThread));
}

// Changing only the start ticks, or only the boot id, of the current identity must make it count
// as dead.
TEST(WriterIdentityTest, OnlyTheSameProcessOfTheSameBootIsAlive) {
    const WriterIdentity me = CurrentWriterIdentity();
    EXPECT_TRUE(WriterIsAlive(me));
    WriterIdentity reused = me;
    reused.startTicks += 1;  // the pid of a dead writer, now given to another process
    EXPECT_FALSE(WriterIsAlive(reused));
    // This copy differs from the current identity only in its boot id, so the result below turns
    // on the boot comparison alone.
    WriterIdentity rebooted = me;
    rebooted.bootId = "00000000-0000-0000-0000-000000000000";
    EXPECT_FALSE(WriterIsAlive(rebooted));

    // A writer that has ended is dead at once, before anyone reaps it.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The child sends its own start ticks as decimal text, which the parent needs in order to
    // build the child's identity.
    const pid_t child = ForkChild([&] {
        const WriterIdentity self = CurrentWriterIdentity();
        const std::string line = std::to_string(self.startTicks);
        return ::write(pipeEnds[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
    });
    ::close(pipeEnds[1]);
    // The buffer is zeroed and read with one byte to spare, so the text ends in a null for stoll.
    char text[32] = {};
    ASSERT_GT(::read(pipeEnds[0], text, sizeof text - 1), 0);
    ::close(pipeEnds[0]);
    const WriterIdentity ended{child, std::stoll(text), me.bootId};
    // The child may still be running just after its write, so the loop waits up to 30 seconds for
    // it to die.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (WriterIsAlive(ended) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(WriterIsAlive(ended));
    EXPECT_EQ(WaitExitCode(child), 0);
    // After reaping, the child must still count as dead.
    EXPECT_FALSE(WriterIsAlive(ended));
}

}  // namespace
}  // namespace rongfan::testing
