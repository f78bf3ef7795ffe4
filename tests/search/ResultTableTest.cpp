/*
 * Tests ResultTable, which holds rows of string cells, each with an ItemKey, a finished flag and
 * the numbers parsed from its cells. AppendRow adds a row, SetCell fills it, FinishRow marks it
 * done and parses its numbers, and Clear empties the table and raises Generation. An optional
 * listener set with SetListener hears each change after it has taken effect and may read the table
 * from inside the callback. Writes may come from several threads at once. Reads and writes outside
 * the table are ignored or return empty values, and they send no notification.
 */
#include "search/ResultTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rongfan {
namespace {

// Logs every notification, with what the table holds at that moment.
class LoggingListener : public ResultListener {
public:
    // Keeps a reference, so the table must outlive every callback. The callbacks read the table
    // while being notified.
    explicit LoggingListener(const ResultTable& table) : m_table(table) {}

    // The row count read here is 0, which shows the clear took effect before the listener heard of
    // it.
    void OnRowsCleared() override { log("cleared rows=" + std::to_string(m_table.RowCount())); }
    void OnRowAppended(int row) override {
        log("appended " + std::to_string(row) + " cell0=" + m_table.Cell(row, 0) +
            " rows=" + std::to_string(m_table.RowCount()));
    }
    void OnCellChanged(int row, int column) override {
        log("cell " + std::to_string(row) + "," + std::to_string(column) + "=" + m_table.Cell(row, column));
    }
    // The row read here already shows finished and the parsed reviews, so FinishRow's parse runs
    // before the notification.
    void OnRowFinished(int row) override {
        const ResultRow r = m_table.Row(row);
        log("finished " + std::to_string(row) + (r.finished ? " done" : " open") +
            " reviews=" + (r.numbers.reviews ? std::to_string(*r.numbers.reviews) : "none"));
    }

    // Returns a copy taken under the lock, so the caller gets a consistent snapshot even while a
    // writer thread is still logging.
    std::vector<std::string> Log() const {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

private:
    // Notifications arrive on whichever thread made the change, so the log needs its own mutex.
    void log(std::string entry) {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::move(entry));
    }
    const ResultTable& m_table;
    // Mutable so that the const Log() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
};

TEST(ResultTable, AppendSetFinishAndClear) {
    ResultTable table;
    // AppendRow returns the new row's index, counting from 0 in order of append.
    EXPECT_EQ(table.AppendRow("1", ItemKey{Market::Taobao, "11"}), 0);
    EXPECT_EQ(table.AppendRow("2", ItemKey{Market::Taobao, "22"}), 1);
    table.SetCell(1, ColumnIndex(ResultColumn::Title), "T");
    table.SetCell(1, ColumnIndex(ResultColumn::Price), "276.00-856.00");
    table.SetCell(1, ColumnIndex(ResultColumn::Reviews), "15");
    // Only row 1 is finished, so only row 1 gets parsed numbers.
    table.FinishRow(1);

    ASSERT_EQ(table.RowCount(), 2);
    const ResultRow open = table.Row(0);
    // AppendRow's first argument becomes column 0, and every other cell starts empty.
    EXPECT_EQ(open.cells, (ResultCells{"1", "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(open.key, (ItemKey{Market::Taobao, "11"}));
    EXPECT_FALSE(open.finished);
    // An unfinished row keeps empty numbers, because nothing is parsed until FinishRow.
    EXPECT_EQ(open.numbers, ItemNumbers{});
    const ResultRow done = table.Row(1);
    EXPECT_EQ(done.cells, (ResultCells{"2", "T", "276.00-856.00", "", "", "", "15", "", ""}));
    EXPECT_TRUE(done.finished);
    // The range cell "276.00-856.00" is split into its low and high ends.
    EXPECT_EQ(done.numbers.priceLow, 276);
    EXPECT_EQ(done.numbers.priceHigh, 856);
    EXPECT_EQ(done.numbers.reviews, 15);
    EXPECT_EQ(done.numbers.collections, std::nullopt);
    EXPECT_EQ(table.Cell(1, ColumnIndex(ResultColumn::Title)), "T");
    EXPECT_EQ(table.CellRows(), (std::vector<ResultCells>{open.cells, done.cells}));
    ASSERT_EQ(table.Rows().size(), 2u);
    EXPECT_EQ(table.Rows()[1].key.id, "22");

    table.Clear();
    EXPECT_EQ(table.RowCount(), 0);
    EXPECT_TRUE(table.Rows().empty());
    // Reading a row that Clear removed gives an empty string rather than failing.
    EXPECT_EQ(table.Cell(0, 0), "");
    // Row indices start again from 0 after Clear.
    EXPECT_EQ(table.AppendRow("1", ItemKey{Market::Tmall, "33"}), 0);
    EXPECT_EQ(table.Row(0).key, (ItemKey{Market::Tmall, "33"}));
}

// A listener hears every change in the order it was made, after the change
// took effect, and may read the table while it hears it.
TEST(ResultTable, ListenerHearsEachChangeAfterItIsMade) {
    ResultTable table;
    LoggingListener listener(table);
    table.SetListener(&listener);
    table.AppendRow("1", ItemKey{Market::Taobao, "7"});
    table.SetCell(0, 1, "T");
    table.SetCell(0, 6, "3264");
    table.FinishRow(0);
    table.AppendRow("2", ItemKey{Market::Taobao, "8"});
    table.Clear();
    table.SetListener(nullptr);
    // This append happens after the listener was removed, so it is absent from the log.
    table.AppendRow("1", ItemKey{Market::Taobao, "9"});

    // One entry per change, in call order. The cell and finish entries show the values as they
    // were just written.
    EXPECT_EQ(listener.Log(), (std::vector<std::string>{
                                  "appended 0 cell0=1 rows=1",
                                  "cell 0,1=T",
                                  "cell 0,6=3264",
                                  "finished 0 done reviews=3264",
                                  "appended 1 cell0=2 rows=2",
                                  "cleared rows=0",
                              }));
}

TEST(ResultTable, WritesOutsideTheTableAreIgnored) {
    ResultTable table;
    LoggingListener listener(table);
    table.SetListener(&listener);
    table.AppendRow("1", ItemKey{Market::Taobao, "7"});
    const struct {
        int row;
        int column;
    } outside[] = {{-1, 1}, {1, 1}, {100, 1}, {0, -1}, {0, ResultColumnCount}, {0, 1000}};
    for (const auto& o : outside) {
        SCOPED_TRACE(std::to_string(o.row) + "," + std::to_string(o.column));
        table.SetCell(o.row, o.column, "x");
        EXPECT_EQ(table.Cell(o.row, o.column), "");
    }
    for (const int row : {-1, 1, 100})
        table.FinishRow(row);
    table.SetListener(nullptr);

    EXPECT_EQ(table.RowCount(), 1);
    EXPECT_EQ(table.Row(0).cells, (ResultCells{"1", "", "", "", "", "", "", "", ""}));
    EXPECT_FALSE(table.Row(0).finished);
    // Only the first append was heard: the ignored writes and finishes sent nothing.
    EXPECT_EQ(listener.Log(), std::vector<std::string>{"appended 0 cell0=1 rows=1"});
    // Row past the end returns a default row, with empty cells, an empty key and finished false.
    const ResultRow none = table.Row(5);
    EXPECT_EQ(none.cells, ResultCells{});
    EXPECT_EQ(none.key, ItemKey{});
    EXPECT_FALSE(none.finished);
}

// A reader that saw one generation knows the rows it read may be gone.
TEST(ResultTable, GenerationRisesWithEveryClearOnly) {
    ResultTable table;
    // The starting value is not fixed; it is only compared against later values.
    const std::uint64_t first = table.Generation();
    table.AppendRow("1", ItemKey{});
    table.SetCell(0, 1, "T");
    table.FinishRow(0);
    // Appending, setting a cell and finishing a row all leave the generation unchanged.
    EXPECT_EQ(table.Generation(), first);
    table.Clear();
    const std::uint64_t second = table.Generation();
    EXPECT_GT(second, first);
    // A Clear on an already empty table still raises the generation.
    table.Clear();
    EXPECT_GT(table.Generation(), second);
}

// Writers on several threads (a harvest pool): every row lands once, with its
// own cells, and the listener hears each append and finish once.
TEST(ResultTable, WritersOnSeveralThreads) {
    constexpr int Threads = 4;
    constexpr int RowsEach = 200;
    ResultTable table;
    class Counter : public ResultListener {
    public:
        void OnRowAppended(int) override { ++appended; }
        void OnRowFinished(int) override { ++finished; }
        std::atomic<int> appended{0};
        std::atomic<int> finished{0};
    } counter;
    table.SetListener(&counter);
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        // t is captured by value, so thread t writes ids t*200 through t*200+199. For example,
        // thread 2 writes 400 to 599, and no two threads share an id.
        writers.emplace_back([&table, t] {
            for (int i = 0; i < RowsEach; ++i) {
                const std::string id = std::to_string(t * RowsEach + i);
                // The returned index is used because other threads append in between, so the row
                // numbers are not predictable.
                const int row = table.AppendRow(id, ItemKey{Market::Taobao, id});
                table.SetCell(row, ColumnIndex(ResultColumn::Reviews), id);
                table.FinishRow(row);
            }
        });
    }
    for (std::thread& w : writers)
        w.join();
    // The listener is removed only after every writer has joined, so no callback can reach the
    // counter once the test ends.
    table.SetListener(nullptr);

    EXPECT_EQ(counter.appended.load(), Threads * RowsEach);
    EXPECT_EQ(counter.finished.load(), Threads * RowsEach);
    const std::vector<ResultRow> rows = table.Rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(Threads * RowsEach));
    std::vector<bool> seen(rows.size(), false);
    for (const ResultRow& row : rows) {
        // Column 0 matching the key shows that no row received another thread's cells.
        ASSERT_EQ(row.cells[0], row.key.id);
        EXPECT_EQ(row.numbers.reviews, std::stoll(row.key.id));
        EXPECT_TRUE(row.finished);
        // With 800 rows and each id from 0 to 799 marked here, a missing id means another id
        // landed twice.
        seen[static_cast<std::size_t>(std::stoi(row.key.id))] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

// A listener that reads the table from within a notification (a window
// showing the new cell) must not find the table still locked. Run on a thread
// of its own, so a deadlock fails the test instead of hanging the run.
TEST(ResultTable, ListenerMayReadTheTableWithoutDeadlock) {
    struct Shared {
        ResultTable table;
        LoggingListener listener{table};
    };
    // The detached thread holds its own shared_ptr, so the table and listener outlive the test
    // body even if the wait below times out.
    auto shared = std::make_shared<Shared>();
    shared->table.SetListener(&shared->listener);
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // The thread is detached rather than joined, so a deadlocked thread cannot block the test from
    // returning.
    std::thread([shared, done = std::move(done)]() mutable {
        shared->table.AppendRow("1", ItemKey{});
        shared->table.SetCell(0, 2, "9.90");
        shared->table.FinishRow(0);
        shared->table.Clear();
        done.set_value();
    }).detach();
    // Generous: the calls take microseconds; only a deadlock runs out the time.
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Four entries: the append, the cell, the finish and the clear. Each one read the table from
    // inside its callback.
    EXPECT_EQ(shared->listener.Log().size(), 4u);
}

}  // namespace
}  // namespace rongfan
