// The CLI's per-item work as the item list grows: the harvester over N items
// with rongfan-cli's own window (rows kept, progress lines written), every
// fetch answered at once with a small page. What one item costs must not
// depend on how many items the list holds: compare the time per item across
// the sizes (items_per_second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/CliProgress.h"
#include "cli/CliWindow.h"
#include "harvest/Harvesters.h"
#include "host/Host.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

// Markup with GBK text, so a page is as large as a served one (about 50 KB).
std::string filler(std::size_t bytes) {
    const std::string block = Utf8ToGbk("<div class=\"tb-detail-hd\"><p class=\"tb-subtitle\">春季新款 宽松 显瘦"
                                        "</p><span data-spm=\"1000983\">月销量</span></div>\n");
    std::string out;
    while (out.size() < bytes)
        out += block;
    return out;
}

std::string itemPage(const std::string& id) {
    return Utf8ToGbk("<html><head><title>女装 春款 连衣裙 " + id + "-淘宝网</title></head><body>\n") + filler(8000) +
           "<script>var g_config = {\n  counterApi : '//count.taobao.com/counter3?keys=ICCP_1_" + id + "',\n" +
           "  rateCounterApi   : '//rate.taobao.com/detailCount.do?itemId=" + id + "',\n" +
           "  ifq : \"http://detailskip.taobao.com/json/ifq.htm?id=" + id + "&sid=9\"\n};</script>\n" + filler(20000) +
           "<em class=\"tb-rmb-num\">276.00 - 856.00</em>\n" + filler(10000) +
           "<div class=\"tb-pic tb-s50\"><a href=\"#\"><img data-src=\"//gd3.alicdn.com/imgextra/i4/2206570330851/"
           "O1CN01" +
           id + "_!!2206570330851.jpg_50x50.jpg\"/></a></div>\n" + filler(12000) + "</body></html>";
}

Bytes answer(std::string_view address, const std::string& page) {
    if (address.find("item.taobao.com") != std::string_view::npos) return page;
    if (address.find("counter3") != std::string_view::npos) return "jsonp86({\"ICCP_1_1000\":562});";
    if (address.find("ifq.htm") != std::string_view::npos)
        return "var d={quantity:{quanity: 123,\tinterval: 30,\tconfirmGoods: 118, }};";
    if (address.find("detailCount") != std::string_view::npos) return "jsonp120({\"1000\":3264})";
    return {};
}

void BM_CliHarvestPerItem(benchmark::State& state) {
    const auto items = static_cast<std::size_t>(state.range(0));
    const std::string page = itemPage("1000");
    std::string text;
    for (std::size_t i = 0; i < items; ++i)
        text += std::to_string(1000000000 + i) + "\r\n";
    std::FILE* sink = std::fopen("/dev/null", "w");
    CliProgress progress(sink, false, false);
    for (auto _ : state) {
        auto window = std::make_shared<CliWindow>(progress);
        window->SetShopAddress("http://bench.taobao.com");
        window->SetHarvestTotal(items);
        SearchContext context;
        context.state = std::make_shared<SearchState>();
        context.window = window;
        context.fetch = [&](std::string_view address) { return answer(address, page); };
        context.sleep = [](std::chrono::milliseconds) {};
        TaobaoItemHarvester(context, text);
        benchmark::DoNotOptimize(window->RowCount());
    }
    std::fclose(sink);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items));
}
BENCHMARK(BM_CliHarvestPerItem)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rongfan

int main(int argc, char** argv) {
    rongfan::KeepHeapForPages();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
