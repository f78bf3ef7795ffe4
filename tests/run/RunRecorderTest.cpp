// The run's record: what the recorder writes as a run goes, in which batches,
// what survives its process being killed, and how it behaves when the history
// file is in trouble. The recorder hears the run's events directly here; the
// rows are made in the run's table as a harvest makes them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <csignal>

#include "history/HistoryFixture.h"
#include "run/RunRecorder.h"
#include "text/Gbk.h"
#include "text/Text.h"

namespace rongfan {
namespace {

namespace fs = std::filesystem;
using history::HistoryErrorKind;
using history::HistoryStore;
using testing::ReadFileBytes;

constexpr const char* TaobaoShop = "http://demo.taobao.com";
constexpr const char* TmallShop = "http://demo.tmall.com";

// The cells a harvest leaves for item n, GBK.
ResultCells ItemCells(int n, const std::string& key) {
    ResultCells cells;
    cells[0] = NumberToText(n);
    cells[1] = Utf8ToGbk("复古纯棉衬衫 第" + std::to_string(n) + "款");
    cells[2] = n % 3 == 0 ? "59.00-89.00" : std::to_string(10 + n) + ".50";
    cells[3] = std::to_string(100 * n);
    cells[4] = n % 4 == 0 ? "" : std::to_string(n);  // a service that never answered
    cells[5] = std::to_string(n / 2);
    cells[6] = std::to_string(3000 + n);
    cells[7] = "https://item.taobao.com/item.htm?id=" + key;
    cells[8] = "http://gd3.alicdn.com/imgextra/i4/" + key + ".jpg";
    return cells;
}

// A run's state as the launch and the walk leave it, and its rows made as a
// harvest makes them; the recorder is told as the run would tell it.
class Shop {
public:
    explicit Shop(const std::string& base = TaobaoShop, int items = 0) : state(std::make_shared<SearchState>()) {
        state->SetBaseAddress(base);
        state->SetKind(base == TaobaoShop ? ShopKind::TaobaoShop : ShopKind::TmallShop);
        for (int n = 1; n <= items; ++n)
            state->ItemIds().AppendUnique(line(n));
    }

    std::string line(int n) const {
        const std::string key = keyOf(n);
        return state->HarvestMarket() == Market::Taobao ? key : "http://detail.tmall.com/item.htm?id=" + key;
    }
    static std::string keyOf(int n) { return std::to_string(45383717000 + n); }

    // Appends item n's row with its cells, unfinished.
    int append(int n) {
        const Market market = state->HarvestMarket();
        const ResultCells cells = ItemCells(n, keyOf(n));
        const int row = state->Results().AppendRow(cells[0], KeyOfLine(market, line(n)));
        for (int column = 1; column < ResultColumnCount; ++column)
            state->Results().SetCell(row, column, cells[static_cast<std::size_t>(column)]);
        return row;
    }
    void finish(RunRecorder& recorder, int row) {
        state->Results().FinishRow(row);
        recorder.OnItemDone(row);
    }
    void harvest(RunRecorder& recorder, int first, int last) {
        for (int n = first; n <= last; ++n)
            finish(recorder, append(n));
    }

    std::shared_ptr<SearchState> state;
};

// The row the history should hold for item n, UTF-8.
history::RecordedRow Expected(int n) {
    const ResultCells cells = ItemCells(n, Shop::keyOf(n));
    history::RecordedRow row;
    row.position = n;
    row.key = Shop::keyOf(n);
    for (std::size_t c = 0; c < cells.size(); ++c)
        row.cells[c] = GbkToUtf8(cells[c]);
    SetRecordedNumbers(row, ParseItemNumbers(cells));
    return row;
}

std::vector<history::RecordedRow> Expected(int first, int last) {
    std::vector<history::RecordedRow> rows;
    for (int n = first; n <= last; ++n)
        rows.push_back(Expected(n));
    return rows;
}

class RunRecorderTest : public testing::HistoryTest {
protected:
    RecorderSettings settings(const std::string& name = "history.sqlite3") {
        RecorderSettings s;
        s.databasePath = file(name);
        s.clock = [this] { return m_now; };
        return s;
    }

    std::unique_ptr<HistoryStore> reader(const std::string& name = "history.sqlite3") { return open(file(name)); }

    std::size_t recordedRows(std::int64_t run) {
        auto store = reader();
        if (!store) return 0;
        auto positions = store->RecordedPositions(run);
        EXPECT_TRUE(positions.ok());
        return positions.ok() ? positions->size() : 0;
    }

    std::chrono::steady_clock::time_point m_now{};
};

TEST_F(RunRecorderTest, RecordsTheRunItsItemListAndItsRowsInUtf8) {
    Shop shop(TmallShop, 3);
    RunRecorder recorder(shop.state, settings());
    recorder.OnPhase(RunPhase::Capture);
    ASSERT_TRUE(recorder.RunId().has_value());
    recorder.OnHarvestArmed();
    // Rows are appended in the list's order but may finish in any order.
    const int rows[] = {shop.append(1), shop.append(2), shop.append(3)};
    for (int row : {rows[2], rows[0], rows[1]})
        shop.finish(recorder, row);
    recorder.OnEnded(RunEnd{RunStatus::Complete, Utf8ToGbk("已完成任务！"), 3});
    recorder.SetShopTitle("演示旗舰店");
    EXPECT_TRUE(recorder.Recording());

    auto store = reader();
    ASSERT_NE(store, nullptr);
    auto run = store->FindRun(*recorder.RunId());
    ASSERT_HISTORY_OK(run);
    EXPECT_EQ(run->shopBase, TmallShop);
    EXPECT_EQ(run->kind, history::ShopKind::Tmall);
    EXPECT_EQ(run->shopTitle, "演示旗舰店");
    EXPECT_EQ(run->status, history::RunStatus::Complete);
    EXPECT_EQ(run->reason, "已完成任务！");
    EXPECT_EQ(run->programVersion, "1.3");
    EXPECT_EQ(run->items, 3);
    EXPECT_EQ(run->rows, 3);
    auto items = store->RunItems(run->id);
    ASSERT_HISTORY_OK(items);
    ASSERT_EQ(items->size(), 3u);
    for (int n = 1; n <= 3; ++n) {
        const history::RunItem& item = (*items)[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(item, (history::RunItem{n, Shop::keyOf(n), shop.line(n)}));
    }
    auto recorded = store->RunRows(run->id);
    ASSERT_HISTORY_OK(recorded);
    EXPECT_EQ(*recorded, Expected(1, 3));
    EXPECT_EQ((*recorded)[2].priceHigh, 89.0);
}

// Benchmarks weigh the recording by the CPU time of its calls, closing the
// file included: the file is closed when the recorder goes, not later.
TEST_F(RunRecorderTest, CountsTheCpuTimeOfItsCallsWhenAskedTo) {
    Shop shop(TaobaoShop, 120);
    RecorderSettings counted = settings();
    counted.cpuNanoseconds = std::make_shared<std::atomic<std::int64_t>>(0);
    {
        RunRecorder recorder(shop.state, counted);
        EXPECT_EQ(recorder.CpuCounter(), counted.cpuNanoseconds.get());
        recorder.OnPhase(RunPhase::Capture);
        recorder.OnHarvestArmed();
        shop.harvest(recorder, 1, 120);
        recorder.OnEnded(RunEnd{RunStatus::Complete, Utf8ToGbk("已完成任务！"), 120});
        EXPECT_GT(counted.cpuNanoseconds->load(), 0);
        EXPECT_TRUE(std::filesystem::exists(file("history.sqlite3-wal")));
    }
    EXPECT_FALSE(std::filesystem::exists(file("history.sqlite3-wal")));
    EXPECT_EQ(recordedRows(1), 120u);
}

// Rows reach the file in batches: when 50 are held, or when a second has
// passed since the last commit (looked at as items finish); the end commits
// whatever is held.
TEST_F(RunRecorderTest, CommitsEveryFiftyRowsOrOnceASecondHasPassed) {
    Shop shop(TaobaoShop, 120);
    RunRecorder recorder(shop.state, settings());
    recorder.OnPhase(RunPhase::Capture);
    recorder.OnHarvestArmed();
    const std::int64_t run = *recorder.RunId();

    struct Step {
        int through;                      // items finished so far
        std::chrono::milliseconds later;  // the clock moved on before the last of them
        std::size_t committed;
    };
    const Step steps[] = {{49, {}, 0},
                          {50, {}, 50},
                          {99, std::chrono::milliseconds(999), 50},
                          {100, {}, 100},
                          {101, std::chrono::milliseconds(999), 100},
                          {102, std::chrono::milliseconds(1), 102},
                          {110, {}, 102}};
    int done = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.through);
        shop.harvest(recorder, done + 1, step.through - 1);
        m_now += step.later;
        shop.harvest(recorder, step.through, step.through);
        done = step.through;
        EXPECT_EQ(recordedRows(run), step.committed);
    }
    recorder.OnEnded(RunEnd{RunStatus::Partial, Utf8ToGbk("已停止"), done});
    auto store = reader();
    ASSERT_NE(store, nullptr);
    auto rows = store->RunRows(run);
    ASSERT_HISTORY_OK(rows);
    EXPECT_EQ(*rows, Expected(1, done));
    auto info = store->FindRun(run);
    ASSERT_HISTORY_OK(info);
    EXPECT_EQ(info->status, history::RunStatus::Partial);
}

// A process killed in mid-harvest loses only the rows it had not committed:
// fewer than one batch.
TEST_F(RunRecorderTest, AKilledProcessLosesAtMostTheLastBatch) {
    constexpr int Done = 173;
    const std::string path = file();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = testing::ForkChild([&] {
        ::close(ready[0]);
        Shop shop(TaobaoShop, 500);
        RecorderSettings real;
        real.databasePath = path;
        RunRecorder recorder(shop.state, real);
        recorder.OnPhase(RunPhase::Capture);
        recorder.OnHarvestArmed();
        shop.harvest(recorder, 1, Done);
        const char done = 'd';
        if (::write(ready[1], &done, 1) != 1) return 3;
        for (;;)
            ::pause();
    });
    ::close(ready[1]);
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    EXPECT_EQ(testing::WaitExitCode(child), -1);

    auto store = reader();
    ASSERT_NE(store, nullptr);
    auto runs = store->ListRuns();
    ASSERT_HISTORY_OK(runs);
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ(runs->front().status, history::RunStatus::Partial);
    auto rows = store->RunRows(runs->front().id);
    ASSERT_HISTORY_OK(rows);
    EXPECT_LE(rows->size(), static_cast<std::size_t>(Done));
    EXPECT_GT(rows->size(), static_cast<std::size_t>(Done - 50));
    EXPECT_EQ(*rows, Expected(1, static_cast<int>(rows->size())));
}

// A run that is never told its end (its program closed it in mid-step) is
// ended by the recorder: partial once its list is recorded, so that it can be
// resumed, failed before.
TEST_F(RunRecorderTest, ARunNeverEndedIsEndedWhenTheRecorderGoes) {
    struct Case {
        const char* name;
        bool listed;
        history::RunStatus status;
        std::size_t rows;
    };
    const Case cases[] = {{"before its list", false, history::RunStatus::Failed, 0},
                          {"during its harvest", true, history::RunStatus::Partial, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t run = 0;
        {
            Shop shop(TaobaoShop, 20);
            RunRecorder recorder(shop.state, settings());
            recorder.OnPhase(RunPhase::Capture);
            if (c.listed) {
                recorder.OnHarvestArmed();
                shop.harvest(recorder, 1, 7);
            }
            run = *recorder.RunId();
        }
        auto store = reader();
        ASSERT_NE(store, nullptr);
        auto info = store->FindRun(run);
        ASSERT_HISTORY_OK(info);
        EXPECT_EQ(info->status, c.status);
        EXPECT_EQ(static_cast<std::size_t>(info->rows), c.rows);
    }
}

// Whatever is wrong with the file, the run goes on, history is off for the
// rest of it, and the handler hears why exactly once.
TEST_F(RunRecorderTest, TroubleTurnsHistoryOffWithOneMessage) {
    struct Case {
        const char* name;
        HistoryErrorKind kind;
        std::function<void(const std::string& path, RecorderSettings& settings)> prepare;
        bool keepsBytes;  // the file must be left exactly as it was
        std::size_t rowsKept;
    };
    std::unique_ptr<SQLite::Database> holder;
    std::unique_ptr<SQLite::Transaction> hold;
    const Case cases[] = {
        {"not a database", HistoryErrorKind::NotADatabase,
         [](const std::string& path, RecorderSettings&) {
             std::ofstream(path, std::ios::binary) << std::string(5000, 'x');
         },
         true, 0},
        {"newer version", HistoryErrorKind::NewerVersion,
         [this](const std::string& path, RecorderSettings&) {
             ASSERT_NE(open(path), nullptr);
             SQLite::Database db(path, SQLite::OPEN_READWRITE);
             db.exec("PRAGMA user_version = 99");
             db.exec("PRAGMA journal_mode = DELETE");
         },
         true, 0},
        {"locked past the time-out", HistoryErrorKind::Locked,
         [&](const std::string& path, RecorderSettings& s) {
             ASSERT_NE(open(path), nullptr);
             holder = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE);
             hold = std::make_unique<SQLite::Transaction>(*holder, SQLite::TransactionBehavior::EXCLUSIVE);
             holder->exec("INSERT INTO shops (base_url, kind) VALUES ('http://other.taobao.com', 'taobao')");
             s.storeOptions.busyTimeout = std::chrono::milliseconds(200);
         },
         false, 0},
        {"full disk in mid-run", HistoryErrorKind::DiskFull,
         [](const std::string&, RecorderSettings& s) { s.storeOptions.maxPages = 20; }, false, 50},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "trouble" + std::to_string(++index) + ".sqlite3";
        const std::string path = file(name);
        RecorderSettings s = settings(name);
        c.prepare(path, s);
        const std::string before = ReadFileBytes(path);

        std::vector<history::HistoryError> heard;
        Shop shop(TaobaoShop, 300);
        std::optional<std::int64_t> run;
        {
            RunRecorder recorder(shop.state, s);
            recorder.SetTroubleHandler([&heard](const history::HistoryError& error) { heard.push_back(error); });
            recorder.OnPhase(RunPhase::Capture);
            recorder.OnHarvestArmed();
            shop.harvest(recorder, 1, 300);
            recorder.OnEnded(RunEnd{RunStatus::Complete, "", 300});
            recorder.SetShopTitle("title");
            EXPECT_FALSE(recorder.Recording());
            ASSERT_TRUE(recorder.Trouble().has_value());
            EXPECT_EQ(recorder.Trouble()->kind, c.kind);
            run = recorder.RunId();
        }
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].kind, c.kind) << heard[0].english;
        EXPECT_NE(heard[0].english.find(path), std::string::npos) << heard[0].english;
        EXPECT_FALSE(heard[0].chinese.empty());
        hold.reset();
        holder.reset();
        if (c.keepsBytes) {
            EXPECT_EQ(ReadFileBytes(path), before);
            EXPECT_FALSE(fs::exists(path + "-wal"));
        }
        if (c.rowsKept > 0) {
            ASSERT_TRUE(run.has_value());
            auto store = reader(name);
            ASSERT_NE(store, nullptr);
            auto rows = store->RunRows(*run);
            ASSERT_HISTORY_OK(rows);
            // Whole batches only, and not all of them.
            EXPECT_GE(rows->size(), c.rowsKept);
            EXPECT_EQ(rows->size() % 50, 0u);
            EXPECT_LT(rows->size(), 300u);
            EXPECT_EQ(*rows, Expected(1, static_cast<int>(rows->size())));
        }
    }
}

}  // namespace
}  // namespace rongfan
