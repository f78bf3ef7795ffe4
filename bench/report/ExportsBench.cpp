// The views of a run's rows as the list grows: the analysis page (totals,
// charts, list), the Excel workbook, and the CSV for comparison. Rows look
// like a harvest's: GBK titles, prices (one in eight a range), counters.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "report/AnalysisPage.h"
#include "report/RowTables.h"
#include "report/XlsxExport.h"
#include "text/Gbk.h"

namespace {

using namespace rongfan;

// A fixed seed gives the same rows on every run and in every benchmark. Prices come from cents:
// 12345 becomes "123.45", and every eighth row becomes a range such as "123.45-173.00".
std::vector<ResultCells> sampleRows(int count) {
    std::mt19937 random(7);
    const std::string words = Utf8ToGbk("正品 纯棉 男士 运动 短裤 灰色 夏季 新款 ");
    std::vector<ResultCells> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        const std::string id = std::to_string(45383717000LL + i);
        const auto cents = static_cast<unsigned>(990 + random() % 300000);
        // The tens and units of the cents give both decimals, so 1205 becomes "12.05" rather than
        // "12.5".
        std::string price = std::to_string(cents / 100) + "." + std::to_string(cents % 100 / 10) + std::to_string(cents % 10);
        if (i % 8 == 0) price += "-" + std::to_string(cents / 100 + 50) + ".00";
        // Titles take a prefix of 8 to 31 bytes of the GBK words plus the row number, so rows
        // differ in length and content.
        rows.push_back(ResultCells{std::to_string(i), words.substr(0, 8 + random() % 24) + std::to_string(i), price,
                                   std::to_string(random() % 30000), std::to_string(random() % 3000),
                                   std::to_string(random() % 2000), std::to_string(random() % 60000),
                                   "https://item.taobao.com/item.htm?id=" + id,
                                   "http://gd3.alicdn.com/imgextra/i4/2206570330851/O1CN01a" + id + "_!!2206570330851.jpg"});
    }
    return rows;
}

// The rows are built once outside the loop; only rendering is timed, and page_bytes reports the
// size of the last page rendered.
void AnalysisPage(benchmark::State& state) {
    AnalysisInput input;
    input.run = {"演示店铺", "http://demo.taobao.com", "2026-12-12T18:22:02Z", "complete", ""};
    input.rows = sampleRows(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) bytes = RenderAnalysisPage(input).size();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(AnalysisPage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void Workbook(benchmark::State& state) {
    const std::vector<ResultCells> rows = sampleRows(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    // Only the workbook's bytes are sized; file_bytes is the size from the last iteration.
    for (auto _ : state) bytes = RowsToXlsx(rows).bytes.size();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(Workbook)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void Csv(benchmark::State& state) {
    const std::vector<ResultCells> rows = sampleRows(static_cast<int>(state.range(0)));
    // Kept alive with DoNotOptimize so the CSV is really built; unlike the other two views, no
    // size is reported.
    for (auto _ : state) benchmark::DoNotOptimize(RowsToCsv(rows));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Csv)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
