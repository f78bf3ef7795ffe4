/*
 * Checks how a store compares two recorded runs of one shop. Row turns the texts a harvest shows
 * into a RecordedRow and parses the numbers beside them. Older and Newer each put one kind of
 * difference on one key, and ExpectedChanges lists the change records that should result. The
 * first test records both lists as complete runs and compares them both ways with Changes and
 * CountChanges. CompareRuns is also tried on plain rows, and a run id the store lacks must come
 * back as NoSuchRun.
 */
#include <charconv>
#include <ostream>

#include "HistoryFixture.h"

namespace rongfan {
using namespace history;

// Readable failures for the change records.
void PrintTo(const ChangedItem& item, std::ostream* out) {
    *out << "{key " << item.key << ", positions " << item.oldPosition << "->" << item.newPosition
         << (item.price ? ", price " + item.price->oldText + "->" + item.price->newText : std::string())
         << (item.collections ? ", collections " + item.collections->oldText + "->" + item.collections->newText
                              : std::string())
         << (item.deals30 ? ", deals30 " + item.deals30->oldText + "->" + item.deals30->newText : std::string())
         << (item.received30 ? ", received30 " + item.received30->oldText + "->" + item.received30->newText
                             : std::string())
         << (item.reviews ? ", reviews " + item.reviews->oldText + "->" + item.reviews->newText : std::string()) << "}";
}

namespace testing {
namespace {

// A text only counts if from_chars reads it to its very end, so "面议", "-" and "" give no value
// instead of zero.
std::optional<double> Decimal(std::string_view text) {
    double value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Counters follow the same whole-text rule: "562" gives 562, while "" and "-" give no value.
std::optional<std::int64_t> Whole(std::string_view text) {
    std::int64_t value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// A row from the texts a harvest would show, with the numbers a caller would
// parse beside them ("a-b" is a price range).
RecordedRow Row(std::int64_t position, std::string key, std::string title, std::string price, std::string collections,
                std::string deals30, std::string received30, std::string reviews) {
    RecordedRow row;
    row.position = position;
    row.key = key;
    row.cells = {std::to_string(position),
                 title,
                 price,
                 collections,
                 deals30,
                 received30,
                 reviews,
                 "https://item.taobao.com/item.htm?id=" + key,
                 "http://img.alicdn.com/" + key + ".jpg"};
    // A dash splits a price range, so "276.00-856.00" gives low 276 and high 856, and both ends
    // stay unset if either side fails to parse. A price without a dash sets both ends to one
    // value, so "10.00" gives 10 and 10.
    const std::size_t dash = price.find('-');
    if (dash == std::string::npos) {
        row.priceLow = row.priceHigh = Decimal(price);
    } else if (auto low = Decimal(price.substr(0, dash)), high = Decimal(price.substr(dash + 1)); low && high) {
        row.priceLow = low;
        row.priceHigh = high;
    }
    // The cells keep the counter texts as given, so row 6's empty collections and row 7's "-" stay
    // unset here.
    row.collections = Whole(collections);
    row.deals30 = Whole(deals30);
    row.received30 = Whole(received30);
    row.reviews = Whole(reviews);
    return row;
}

const std::vector<RecordedRow> Older{
    Row(1, "100", "衬衫A", "10.00", "50", "4", "3", "20"),
    Row(2, "200", "衬衫B", "10.10", "7", "1", "1", "5"),
    Row(3, "300", "衬衫C", "99.90", "0", "0", "0", "0"),
    Row(4, "400", "衬衫D", "276.00-856.00", "12", "2", "2", "9"),
    Row(5, "500", "衬衫E", "30.00", "562", "4", "3", "2"),
    Row(6, "600", "衬衫F", "8.00", "", "1", "1", "7"),
    Row(7, "700", "衬衫G", "面议", "3", "-", "-", "1"),
    Row(8, "800", "衬衫H", "5.00", "1", "1", "1", "1"),
    Row(9, "1000", "衬衫J", "5.00-8.00", "2", "2", "2", "2"),
};

// Against Older, key 900 is the only addition and seven keys change. Key 100 differs only in its
// title, and key 200 is compared through its row at position 3. Prices change on 200, 300, 400,
// 700 and 1000, which is the five counted below.
const std::vector<RecordedRow> Newer{
    Row(1, "100", "衬衫A（新款）", "10.00", "50", "4", "3", "20"),  // only the title: not a change
    Row(2, "900", "衬衫I", "19.90", "0", "0", "0", "0"),            // new
    Row(3, "200", "衬衫B", "12.30", "7", "1", "1", "5"),            // dearer
    Row(4, "300", "衬衫C", "89.90", "0", "0", "0", "0"),            // cheaper
    Row(5, "400", "衬衫D", "199.00-856.00", "12", "2", "2", "9"),   // range, low end moved
    Row(6, "500", "衬衫E", "30.00", "600", "10", "3", "5"),         // counters
    Row(7, "600", "衬衫F", "8.00", "15", "1", "1", ""),             // empty cells on either side
    Row(8, "700", "衬衫G", "15.00", "3", "-", "-", "1"),            // price was not a number
    Row(9, "1000", "衬衫J", "6.00", "2", "2", "2", "2"),            // range became one price
    Row(10, "200", "衬衫B", "99.00", "7", "1", "1", "5"),           // listed twice: the first counts
};

std::string Url(const std::string& key) {
    return "https://item.taobao.com/item.htm?id=" + key;
}

ChangedItem Changed(std::string key, std::string title, std::int64_t oldPosition, std::int64_t newPosition) {
    ChangedItem item;
    // The URL is built before the key is moved from; in the other order it would be built from a
    // moved-from string.
    item.url = Url(key);
    item.key = std::move(key);
    item.title = std::move(title);
    item.oldPosition = oldPosition;
    item.newPosition = newPosition;
    return item;
}

// The records follow the newer positions, 3 to 9. Price fields run: old and new text, old low and
// high, new low and high, then the low and high deltas. For key 1000, "5.00-8.00" becoming "6.00"
// gives 6-5 = 1 on the low end and 6-8 = -2 on the high end. Count fields run: old and new text,
// old and new value, then the delta.
std::vector<ChangedItem> ExpectedChanges() {
    std::vector<ChangedItem> expected;
    ChangedItem dearer = Changed("200", "衬衫B", 2, 3);
    dearer.price = PriceChange{"10.10", "12.30", 10.10, 10.10, 12.30, 12.30, 2.2, 2.2};
    expected.push_back(dearer);
    ChangedItem cheaper = Changed("300", "衬衫C", 3, 4);
    cheaper.price = PriceChange{"99.90", "89.90", 99.90, 99.90, 89.90, 89.90, -10.0, -10.0};
    expected.push_back(cheaper);
    ChangedItem range = Changed("400", "衬衫D", 4, 5);
    range.price = PriceChange{"276.00-856.00", "199.00-856.00", 276.0, 856.0, 199.0, 856.0, -77.0, 0.0};
    expected.push_back(range);
    ChangedItem counters = Changed("500", "衬衫E", 5, 6);
    counters.collections = CountChange{"562", "600", 562, 600, 38};
    counters.deals30 = CountChange{"4", "10", 4, 10, 6};
    counters.reviews = CountChange{"2", "5", 2, 5, 3};
    expected.push_back(counters);
    ChangedItem empties = Changed("600", "衬衫F", 6, 7);
    // The texts differ, so both counters are changes, but with one side empty neither has a delta.
    empties.collections = CountChange{"", "15", std::nullopt, 15, std::nullopt};
    empties.reviews = CountChange{"7", "", 7, std::nullopt, std::nullopt};
    expected.push_back(empties);
    ChangedItem negotiable = Changed("700", "衬衫G", 7, 8);
    // A price that was not a number still counts as changed, but only the new ends are known.
    negotiable.price = PriceChange{"面议", "15.00", std::nullopt, std::nullopt, 15.0, 15.0, std::nullopt, std::nullopt};
    expected.push_back(negotiable);
    ChangedItem narrowed = Changed("1000", "衬衫J", 9, 9);
    narrowed.price = PriceChange{"5.00-8.00", "6.00", 5.0, 8.0, 6.0, 6.0, 1.0, -2.0};
    expected.push_back(narrowed);
    return expected;
}

using ChangesTest = HistoryTest;

TEST_F(ChangesTest, ChangesBetweenTwoRecordedRuns) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    std::int64_t runs[2] = {};
    // Older is recorded first, so runs[0] holds the older run's id.
    for (int i = 0; i < 2; ++i) {
        auto run = store->BeginRun(SampleStart());
        ASSERT_HISTORY_OK(run);
        ASSERT_HISTORY_OK(store->AddRows(*run, i == 0 ? Older : Newer));
        ASSERT_HISTORY_OK(store->EndRun(*run, RunStatus::Complete, ""));
        runs[i] = *run;
    }
    auto changes = store->Changes(runs[0], runs[1]);
    ASSERT_HISTORY_OK(changes);

    ASSERT_EQ(changes->added.size(), 1u);
    EXPECT_EQ(changes->added[0], Newer[1]);
    ASSERT_EQ(changes->removed.size(), 1u);
    EXPECT_EQ(changes->removed[0], Older[7]);
    EXPECT_EQ(changes->changed, ExpectedChanges());
    EXPECT_EQ(changes->priceChanged, 5u);
    // The counts read from keys and prices alone agree, duplicate included.
    auto counts = store->CountChanges(runs[0], runs[1]);
    ASSERT_HISTORY_OK(counts);
    // ChangeCounts holds the added, removed and price-changed counts, here 1, 1 and 5.
    EXPECT_EQ(*counts, (ChangeCounts{1, 1, 5}));

    // Backwards, what was added is removed and every delta turns round.
    auto back = store->Changes(runs[1], runs[0]);
    ASSERT_HISTORY_OK(back);
    ASSERT_EQ(back->added.size(), 1u);
    EXPECT_EQ(back->added[0].key, "800");
    ASSERT_EQ(back->removed.size(), 1u);
    EXPECT_EQ(back->removed[0].key, "900");
    // Reversed, the changed list follows Older's order. Entry 0 is key 200 going from 12.30 back
    // to 10.10, a delta of -2.2. Entry 3 is key 500, whose collections fall from 600 to 562, a
    // delta of -38.
    ASSERT_EQ(back->changed.size(), 7u);
    EXPECT_EQ(back->changed[0].price->lowDelta, -2.2);
    EXPECT_EQ(back->changed[3].collections->delta, -38);
    auto backCounts = store->CountChanges(runs[1], runs[0]);
    ASSERT_HISTORY_OK(backCounts);
    EXPECT_EQ(*backCounts, (ChangeCounts{back->added.size(), back->removed.size(), back->priceChanged}));
}

TEST_F(ChangesTest, ARunComparedWithItselfHasNoChanges) {
    // Even with key 200 listed twice, a list compared with itself yields nothing.
    const RunChanges same = CompareRuns(Newer, Newer);
    EXPECT_TRUE(same.added.empty());
    EXPECT_TRUE(same.removed.empty());
    EXPECT_TRUE(same.changed.empty());
}

TEST_F(ChangesTest, AMissingRunIsNamed) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    auto run = store->BeginRun(SampleStart());
    ASSERT_HISTORY_OK(run);
    // This fresh store has begun only one run, so id 77 names none, and the English message must
    // carry the missing id.
    auto changes = store->Changes(*run, 77);
    ASSERT_FALSE(changes.ok());
    EXPECT_EQ(changes.error().kind, HistoryErrorKind::NoSuchRun);
    EXPECT_NE(changes.error().english.find("77"), std::string::npos);
    // The missing run is also reported when it is the first argument.
    auto counts = store->CountChanges(77, *run);
    ASSERT_FALSE(counts.ok());
    EXPECT_EQ(counts.error().kind, HistoryErrorKind::NoSuchRun);
}

}  // namespace
}  // namespace testing
}  // namespace rongfan
