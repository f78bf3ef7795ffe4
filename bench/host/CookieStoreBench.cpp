// The cookie store under the loads a hostile or a busy marketplace gives it: a
// page-named host that sets thousands of cookies in one answer, the Cookie
// header built for every request, and a large cookies.txt loaded at the start.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/CookieFile.h"
#include "host/CookieStore.h"

namespace {

using namespace rongfan;

// N Set-Cookie lines from one host, as one answer of a page-named host sends them.
void BM_StoreFromOneHost(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back("c" + std::to_string(i) + "=" + std::to_string(i) + "; Path=/");
    for (auto _ : state) {
        CookieStore store;
        for (const std::string& line : lines)
            store.StoreFromResponse("shop123.taobao.com", "/item.htm", line);
        benchmark::DoNotOptimize(store.HeaderFor("shop123.taobao.com", "/", false));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StoreFromOneHost)->Arg(100)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The Cookie header of one request while the store holds `range(0)` cookies of
// other shops' hosts and a login on the marketplace's domain.
void BM_HeaderFor(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    CookieStore store;
    for (int i = 0; i < n; ++i)
        store.StoreFromResponse("shop" + std::to_string(i % 100) + ".taobao.com", "/", "c" + std::to_string(i) + "=v");
    store.Add({".taobao.com", true, "/", false, false, 0, "cookie2", "0123456789abcdef0123456789abcdef"});
    for (auto _ : state)
        benchmark::DoNotOptimize(store.HeaderFor("item.taobao.com", "/item.htm", false));
}
BENCHMARK(BM_HeaderFor)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);

std::string netscapeFile(int lines) {
    std::string text = "# Netscape HTTP Cookie File\n";
    for (int i = 0; i < lines; ++i)
        text += "shop" + std::to_string(i % 500) + ".taobao.com\tFALSE\t/\tFALSE\t0\tc" + std::to_string(i) + "\tv\n";
    return text;
}

// A cookies.txt of `range(0)` lines, parsed and loaded into a store.
void BM_LoadCookiesFile(benchmark::State& state) {
    const std::string text = netscapeFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CookieStore store;
        for (const Cookie& c : ParseNetscapeCookies(text))
            store.Add(c);
        benchmark::DoNotOptimize(store.All().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadCookiesFile)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
