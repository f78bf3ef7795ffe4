// What the analysis page learns from the history: which earlier runs, and
// the changes against which one.
#include <gtest/gtest.h>

#include "history/HistoryFixture.h"
#include "run/AnalysisExport.h"
#include "run/RunRecorder.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

using testing::SampleRows;

// Opens a history store before each test; SetUp's assertion stops the test when open() yields
// nothing.
class AnalysisGather : public testing::HistoryTest {
protected:
    // A run of the demo shop that started at `started` and ended `status` with `rows`.
    std::int64_t record(const std::string& started, history::RunStatus status,
                        const std::vector<history::RecordedRow>& rows,
                        const std::string& shop = "http://demo.taobao.com") {
        // Records a whole run: begin it, give it an item list as long as its rows, add the rows,
        // end it with `status`. AddRows is skipped for an empty list, so a run without rows, like
        // a failed one, can still be recorded. Returns the run id, or 0 when the run could not
        // begin.
        auto run = m_store->BeginRun(testing::SampleStart(shop, started));
        EXPECT_TRUE(run.ok());
        if (!run.ok()) return 0;
        EXPECT_TRUE(m_store->SetItemList(*run, testing::SampleItems(static_cast<std::int64_t>(rows.size()))).ok());
        if (!rows.empty()) {
            EXPECT_TRUE(m_store->AddRows(*run, rows).ok());
        }
        EXPECT_TRUE(m_store->EndRun(*run, status, "").ok());
        return *run;
    }

    // The run's own rows as its results hold them (GBK).
    static std::vector<ResultRow> results(const std::vector<history::RecordedRow>& rows) {
        std::vector<ResultRow> out;
        for (const history::RecordedRow& row : rows) {
            ResultRow result;
            for (std::size_t i = 0; i < result.cells.size(); ++i)
                result.cells[i] = Utf8ToGbk(row.cells[i]);
            result.key = ItemKey{Market::Taobao, row.key};
            out.push_back(result);
        }
        return out;
    }

    void SetUp() override {
        HistoryTest::SetUp();
        m_store = open();
        ASSERT_NE(m_store, nullptr);
    }

    std::unique_ptr<history::HistoryStore> m_store;
};

TEST_F(AnalysisGather, EarlierRunsNewestFirstAndChangesSinceTheNewestComplete) {
    // Five earlier runs: three of the demo shop with rows (two complete, one partial), one failed
    // without rows, and one of another shop.
    const std::int64_t oldest = record("2026-12-01T08:00:00Z", history::RunStatus::Complete, SampleRows(1, 10));
    const std::int64_t older = record("2026-12-05T08:00:00Z", history::RunStatus::Complete, SampleRows(1, 12, 1));
    const std::int64_t partial = record("2026-12-07T08:00:00Z", history::RunStatus::Partial, SampleRows(1, 3, 2));
    record("2026-12-08T08:00:00Z", history::RunStatus::Failed, {});
    record("2026-12-08T09:00:00Z", history::RunStatus::Complete, SampleRows(1, 50), "http://other.taobao.com");

    // This run: item 1 gone, item 13 new, item 2's price moved.
    std::vector<history::RecordedRow> now = SampleRows(2, 13, 1);
    // The price column and the recorded price numbers move together, so the text and the numbers
    // agree.
    now[0].cells[2] = "99.00";
    now[0].priceLow = now[0].priceHigh = 99.0;
    const std::int64_t self = record("2026-12-09T08:00:00Z", history::RunStatus::Complete, now);

    const AnalysisRun run{"演示店铺", "http://demo.taobao.com", "2026-12-09T08:00:00Z", "complete", ""};
    // Passing `self` lets the gather leave this run out of its own history.
    const AnalysisGathered gathered = GatherAnalysis(run, results(now), m_store.get(), self);
    EXPECT_TRUE(gathered.historyTrouble.empty()) << gathered.historyTrouble;
    const AnalysisHistory& history = gathered.input.history;
    // Runs without rows, other shops and the run itself are left out.
    ASSERT_EQ(history.runs.size(), 3u);
    EXPECT_EQ(history.runs[0].id, partial);
    EXPECT_EQ(history.runs[0].status, "partial");
    EXPECT_EQ(history.runs[1].id, older);
    EXPECT_EQ(history.runs[2].id, oldest);
    EXPECT_EQ(history.runs[1].totals.items, 12);
    EXPECT_EQ(history.runs[2].totals.items, 10);

    ASSERT_TRUE(history.changes);
    // Changes are measured against the newest complete run, `older`, skipping the newer partial
    // one. changesSince is that run's start time, with items 1 to 12 against now's 2 to 13: item
    // 13 added, item 1 removed, item 2's price changed.
    EXPECT_EQ(history.changesSince, "2026-12-05T08:00:00Z");
    ASSERT_EQ(history.changes->added.size(), 1u);
    EXPECT_EQ(history.changes->added[0].key, SampleRows(13, 13)[0].key);
    ASSERT_EQ(history.changes->removed.size(), 1u);
    EXPECT_EQ(history.changes->removed[0].key, SampleRows(1, 1)[0].key);
    EXPECT_EQ(history.changes->priceChanged, 1u);
    EXPECT_EQ(gathered.input.rows.size(), now.size());
}

TEST_F(AnalysisGather, RunThatStoppedEarlyHasNoChangesAndWithoutStoreNoHistory) {
    record("2026-12-05T08:00:00Z", history::RunStatus::Complete, SampleRows(1, 12));
    const std::vector<history::RecordedRow> some = SampleRows(1, 4);
    const AnalysisRun run{"", "http://demo.taobao.com", "2026-12-09T08:00:00Z", "partial", ""};

    // A partial run without an id of its own still lists the earlier complete run, but no changes
    // are computed.
    const AnalysisGathered stopped = GatherAnalysis(run, results(some), m_store.get(), std::nullopt);
    EXPECT_EQ(stopped.input.history.runs.size(), 1u);
    EXPECT_FALSE(stopped.input.history.changes);

    // Without a store there is no history at all, but the rows still pass through.
    const AnalysisGathered alone = GatherAnalysis(run, results(some), nullptr, std::nullopt);
    EXPECT_TRUE(alone.input.history.runs.empty());
    EXPECT_FALSE(alone.input.history.changes);
    EXPECT_EQ(alone.input.rows.size(), 4u);
}

TEST(AnalysisRows, RecordedAsTheHistoryWouldRecordThem) {
    ResultRow row;
    row.key = ItemKey{Market::Tmall, "600001"};
    row.cells = {
        "3", Utf8ToGbk("真丝围巾"), "276.00-856.00", "-", "12", "", "5", "https://detail.tmall.com/item.htm?id=600001",
        ""};
    // The title is converted from GBK to UTF-8, the price range is split into low and high, and
    // "-" or empty counts become missing values; the position is taken from the argument.
    const history::RecordedRow recorded = AsRecordedRow(row, 3);
    EXPECT_EQ(recorded.key, "600001");
    EXPECT_EQ(recorded.position, 3);
    EXPECT_EQ(recorded.cells[1], "真丝围巾");
    EXPECT_EQ(recorded.priceLow, 276.0);
    EXPECT_EQ(recorded.priceHigh, 856.0);
    EXPECT_FALSE(recorded.collections);
    EXPECT_EQ(recorded.deals30, 12);
    EXPECT_FALSE(recorded.received30);
    EXPECT_EQ(recorded.reviews, 5);

    // A finished row is recorded with the numbers it was finished with.
    row.finished = true;
    // Once finished, the row's numbers replace what the cells say: {1.0, 2.0, 3, 4, 5, 6} gives
    // price 1 to 2, collections 3 and, from the last field, reviews 6.
    row.numbers = ItemNumbers{1.0, 2.0, 3, 4, 5, 6};
    const history::RecordedRow finished = AsRecordedRow(row, 3);
    EXPECT_EQ(finished.priceLow, 1.0);
    EXPECT_EQ(finished.priceHigh, 2.0);
    EXPECT_EQ(finished.collections, 3);
    EXPECT_EQ(finished.reviews, 6);
}

}  // namespace
}  // namespace rongfan
