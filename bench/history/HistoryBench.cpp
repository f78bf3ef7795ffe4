// The history store: the changes between two runs of 10,000 items, recording
// throughput in batches of 50 (each batch a transaction synced to disk), and
// the file's size per 1,000 items. Files go to a fresh folder under the
// temporary directory ($TMPDIR), removed at the end; the disk there is the one
// being measured.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "history/HistoryStore.h"

namespace {

using namespace rongfan::history;
namespace fs = std::filesystem;

constexpr std::int64_t RunItems = 10000;
constexpr std::size_t Batch = 50;

class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "rongfan-history-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        m_path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

Folder& BenchFolder() {
    static Folder folder;
    return folder;
}

std::string Price(std::int64_t cents) {
    return std::to_string(cents / 100) + "." + std::to_string(cents % 100 / 10) + std::to_string(cents % 10);
}

// A row of the size a real harvest gives: a 20-odd character title, item and
// picture addresses, counters.
RecordedRow MakeRow(std::int64_t position, std::int64_t key, std::int64_t cents, std::int64_t deals) {
    RecordedRow row;
    row.position = position;
    row.key = std::to_string(key);
    row.cells = {std::to_string(position),
                 "2024新款复古风格纯棉长袖衬衫 男士宽松休闲百搭 " + std::to_string(key % 997) + "号",
                 Price(cents),
                 std::to_string(deals * 9 + 3),
                 std::to_string(deals),
                 std::to_string(deals * 9 / 10),
                 std::to_string(deals * 31 + 7),
                 "https://item.taobao.com/item.htm?id=" + row.key,
                 "http://gd3.alicdn.com/imgextra/i4/2206570330851/O1CN01" + row.key + "_!!2206570330851.jpg_50x50.jpg"};
    row.priceLow = row.priceHigh = static_cast<double>(cents) / 100.0;
    row.collections = deals * 9 + 3;
    row.deals30 = deals;
    row.received30 = deals * 9 / 10;
    row.reviews = deals * 31 + 7;
    return row;
}

// Two runs of one shop a month apart: 2% of the items dropped, 2% new, 10%
// with a new price, 60% with moved counters.
std::pair<std::vector<RecordedRow>, std::vector<RecordedRow>> TwoRuns() {
    std::mt19937_64 random(20261212);
    std::vector<RecordedRow> older, newer;
    std::int64_t newerPosition = 0;
    for (std::int64_t i = 0; i < RunItems; ++i) {
        const std::int64_t key = 520000000000 + i * 37;
        const std::int64_t cents = 1000 + static_cast<std::int64_t>(random() % 50000);
        const std::int64_t deals = static_cast<std::int64_t>(random() % 500);
        older.push_back(MakeRow(i + 1, key, cents, deals));
        const auto fate = random() % 100;
        if (fate < 2) continue;
        newer.push_back(MakeRow(++newerPosition, key, fate < 12 ? cents + 100 : cents, fate < 72 ? deals + 5 : deals));
    }
    for (std::int64_t i = 0; newerPosition < RunItems; ++i)
        newer.push_back(MakeRow(++newerPosition, 530000000000 + i, 1999, 0));
    return {older, newer};
}

std::vector<RunItem> ItemsOf(const std::vector<RecordedRow>& rows) {
    std::vector<RunItem> items;
    for (const RecordedRow& row : rows)
        items.push_back(RunItem{row.position, row.key, row.key});
    return items;
}

std::unique_ptr<HistoryStore> OpenOrDie(const std::string& path) {
    auto store = HistoryStore::Open(path);
    if (!store.ok()) {
        std::fprintf(stderr, "%s\n", store.error().english.c_str());
        std::abort();
    }
    return std::move(store.value());
}

std::int64_t Record(HistoryStore& store, const std::vector<RecordedRow>& rows) {
    auto run = store.BeginRun(RunStart{"http://bench.taobao.com", ShopKind::Taobao, "bench", "1.3", {}});
    if (!run.ok() || !store.SetItemList(*run, ItemsOf(rows)).ok()) std::abort();
    for (std::size_t first = 0; first < rows.size(); first += Batch)
        if (!store.AddRows(*run, std::span(rows).subspan(first, std::min(Batch, rows.size() - first))).ok())
            std::abort();
    if (!store.EndRun(*run, RunStatus::Complete, "").ok()) std::abort();
    return *run;
}

struct ChangesFile {
    std::unique_ptr<HistoryStore> store;
    std::int64_t older = 0, newer = 0;
    std::vector<RecordedRow> olderRows, newerRows;
};

ChangesFile& TwoRecordedRuns() {
    static ChangesFile file = [] {
        ChangesFile f;
        std::tie(f.olderRows, f.newerRows) = TwoRuns();
        f.store = OpenOrDie(BenchFolder().file("changes.sqlite3"));
        f.older = Record(*f.store, f.olderRows);
        f.newer = Record(*f.store, f.newerRows);
        f.store->Checkpoint();
        return f;
    }();
    return file;
}

// The whole call: both runs read from the file, then compared.
void BM_Changes10k(benchmark::State& state) {
    ChangesFile& file = TwoRecordedRuns();
    std::size_t changed = 0;
    for (auto _ : state) {
        auto changes = file.store->Changes(file.older, file.newer);
        if (!changes.ok()) std::abort();
        changed = changes->changed.size();
        benchmark::DoNotOptimize(changes);
    }
    state.counters["changed"] = static_cast<double>(changed);
}
BENCHMARK(BM_Changes10k)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// As the changes command runs it: a fresh open of the file, then the call.
void BM_OpenAndChanges10k(benchmark::State& state) {
    ChangesFile& file = TwoRecordedRuns();
    for (auto _ : state) {
        auto store = OpenOrDie(file.store->path());
        auto changes = store->Changes(file.older, file.newer);
        if (!changes.ok()) std::abort();
        benchmark::DoNotOptimize(changes);
    }
}
BENCHMARK(BM_OpenAndChanges10k)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The comparison alone, on rows already in memory: the rest of the call above is reading.
void BM_CompareRuns10k(benchmark::State& state) {
    ChangesFile& file = TwoRecordedRuns();
    for (auto _ : state)
        benchmark::DoNotOptimize(CompareRuns(file.olderRows, file.newerRows));
}
BENCHMARK(BM_CompareRuns10k)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Rows per second as a harvest hands them over: batches of 50, each its own
// transaction, synced to disk.
void BM_RecordBatchesOf50(benchmark::State& state) {
    const auto rows = TwoRuns().first;
    auto store = OpenOrDie(BenchFolder().file("record.sqlite3"));
    auto run = store->BeginRun(RunStart{"http://bench.taobao.com", ShopKind::Taobao, "bench", "1.3", {}});
    if (!run.ok()) std::abort();
    std::size_t next = 0;
    std::int64_t position = 0;
    for (auto _ : state) {
        std::vector<RecordedRow> batch(rows.begin() + static_cast<std::ptrdiff_t>(next),
                                       rows.begin() + static_cast<std::ptrdiff_t>(next + Batch));
        for (RecordedRow& row : batch)
            row.position = ++position;
        if (!store->AddRows(*run, batch).ok()) std::abort();
        next = (next + Batch) % rows.size();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Batch));
}
BENCHMARK(BM_RecordBatchesOf50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// What a 4,000-item search's recording costs its process, as the CLI records
// one: the store opened on a file that already holds earlier runs, the run
// begun, its item list, the rows in batches of 50 (each a transaction synced to
// disk), the run ended and the store closed. CPU time of the process, user and
// system, since writing the log is the kernel's work too.
void BM_RecordSearchOf4000(benchmark::State& state) {
    static const std::vector<RecordedRow> rows = [] {
        auto all = TwoRuns().first;
        all.resize(4000);
        return all;
    }();
    const std::string path = BenchFolder().file("search.sqlite3");
    for (auto _ : state) {
        auto store = OpenOrDie(path);
        Record(*store, rows);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(BM_RecordSearchOf4000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The file's size per 1,000 items for a whole run (item list and rows), after
// a checkpoint has moved the log into it.
void BM_BytesPer1000Items(benchmark::State& state) {
    const auto rows = TwoRuns().first;
    double bytesPer1000 = 0;
    for (auto _ : state) {
        const std::string path = BenchFolder().file("size-" + std::to_string(state.iterations()) + ".sqlite3");
        auto store = OpenOrDie(path);
        Record(*store, rows);
        store->Checkpoint();
        bytesPer1000 = static_cast<double>(fs::file_size(path)) / (static_cast<double>(rows.size()) / 1000.0);
    }
    state.counters["bytes_per_1000_items"] = bytesPer1000;
}
BENCHMARK(BM_BytesPer1000Items)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
