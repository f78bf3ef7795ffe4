// The digest: which shops, which two runs, what changed.
#include "history/Digest.h"

#include "HistoryFixture.h"

namespace rongfan::testing {
namespace {

using DigestTest = HistoryTest;

// A finished run of `shop` that started at `started`.
std::int64_t record(HistoryStore& store, const std::string& shop, const std::string& started, RunStatus status,
                    const std::vector<RecordedRow>& rows) {
    // EXPECT is used rather than ASSERT because ASSERT works only in functions returning void. On
    // a failed begin the helper returns 0, and the item list is as long as the rows.
    auto run = store.BeginRun(SampleStart(shop, started));
    EXPECT_TRUE(run.ok());
    if (!run.ok()) return 0;
    EXPECT_TRUE(store.SetItemList(*run, SampleItems(static_cast<std::int64_t>(rows.size()))).ok());
    EXPECT_TRUE(store.AddRows(*run, rows).ok());
    EXPECT_TRUE(store.EndRun(*run, status, "").ok());
    return *run;
}

TEST_F(DigestTest, ShopsRunInThePeriodWithTheirLastTwoCompleteRuns) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    const std::string a = "http://a.taobao.com";
    const std::string b = "http://b.taobao.com";
    const std::string c = "http://c.taobao.com";
    // Shop a has complete runs on 12-01, 12-08 and 12-10 and a partial run on 12-11. Shop b has
    // one complete run, on 12-09, and c ran only in November.
    record(*store, a, "2026-12-01T08:00:00Z", RunStatus::Complete, SampleRows(1, 5));
    const std::int64_t older = record(*store, a, "2026-12-08T08:00:00Z", RunStatus::Complete, SampleRows(1, 6));
    // Salt 4 also raises each price by 0.04 and collections and deals30 by 4, so all five shared
    // keys, 2 to 6, change.
    std::vector<RecordedRow> newer = SampleRows(2, 7, 4);  // 1 gone, 7 new, the counters grew by 4
    const std::int64_t newest = record(*store, a, "2026-12-10T08:00:00Z", RunStatus::Complete, newer);
    record(*store, a, "2026-12-11T08:00:00Z", RunStatus::Partial, SampleRows(1, 2));
    record(*store, b, "2026-12-09T08:00:00Z", RunStatus::Complete, SampleRows(1, 3));
    record(*store, c, "2026-11-01T08:00:00Z", RunStatus::Complete, SampleRows(1, 3));
    record(*store, c, "2026-11-02T08:00:00Z", RunStatus::Complete, SampleRows(1, 3));

    // A seven-day window ending on 12-12 takes in runs of a and b but not of c. The pair chosen
    // for a is 12-08 and 12-10, because the partial run on 12-11 is passed over.
    auto digest = BuildDigest(*store, 7, "2026-12-12T08:00:00Z");
    ASSERT_HISTORY_OK(digest);
    EXPECT_EQ(digest->days, 7);
    EXPECT_EQ(digest->now, "2026-12-12T08:00:00Z");
    // c was not run in the period; a was run last.
    ASSERT_EQ(digest->shops.size(), 2u);
    const ShopDigest& first = digest->shops[0];
    EXPECT_EQ(first.shop.base, a);
    ASSERT_TRUE(first.runs);
    EXPECT_EQ(first.runs->older.id, older);
    EXPECT_EQ(first.runs->newer.id, newest);
    const RunChanges expected = CompareRuns(SampleRows(1, 6), newer);
    EXPECT_EQ(first.changes.added, expected.added);
    EXPECT_EQ(first.changes.removed, expected.removed);
    EXPECT_EQ(first.changes.changed, expected.changed);
    EXPECT_EQ(first.changes.added.size(), 1u);
    EXPECT_EQ(first.changes.removed.size(), 1u);
    EXPECT_EQ(first.changes.changed.size(), 5u);
    EXPECT_EQ(digest->shops[1].shop.base, b);
    // Shop b ran in the period but has only one complete run, so it is listed without a pair.
    EXPECT_FALSE(digest->shops[1].runs);

    // No shop ran in the seven days before 2027-01-01.
    auto none = BuildDigest(*store, 7, "2027-01-01T08:00:00Z");
    ASSERT_HISTORY_OK(none);
    EXPECT_TRUE(none->shops.empty());
}

TEST(DealsGrowth, MostGrownFirstTiesInOrderOnlyGrowth) {
    auto change = [](const std::string& key, std::optional<std::int64_t> from, std::optional<std::int64_t> to) {
        ChangedItem item;
        item.key = key;
        std::optional<std::int64_t> delta;
        // The delta is set only when both ends are known, so e's item below carries none.
        if (from && to) delta = *to - *from;
        item.deals30 = CountChange{"", "", from, to, delta};
        return item;
    };
    RunChanges changes;
    // The deltas are: a +2, b +10, c -6, d +10, e unknown, f +2. Item g has no deals30 change at
    // all.
    changes.changed = {
        change("a", 5, 7), change("b", 1, 11), change("c", 9, 3), change("d", 0, 10), change("e", std::nullopt, 90),
        change("f", 2, 4)};
    ChangedItem priceOnly;
    priceOnly.key = "g";
    changes.changed.push_back(priceOnly);
    std::vector<std::string> keys;
    for (const ChangedItem& item : TopDealsGrowth(changes, 3))
        keys.push_back(item.key);
    // b and d tie at 10 and keep their input order. a and f tie at 2, and the limit of 3 cuts f.
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "d", "a"}));
    keys.clear();
    for (const ChangedItem& item : TopDealsGrowth(changes))
        keys.push_back(item.key);
    // With no limit, c's fall, e's unknown delta and the price-only g are still left out.
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "d", "a", "f"}));
}

}  // namespace
}  // namespace rongfan::testing
