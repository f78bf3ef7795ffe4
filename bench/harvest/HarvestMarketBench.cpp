// The harvest over real HTTP against the simulated marketplace with no
// latency: items per second of the whole harvest step (fetches, pauses, cuts,
// cell writes) through one HTTP session, after one walk has filled the item
// buffer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/NullWindow.h"
#include "capture/CaptureRules.h"
#include "capture/ShopAddress.h"
#include "harvest/Harvesters.h"
#include "host/Host.h"
#include "host/HttpSession.h"
#include "support/Marketsim.h"
#include "text/Text.h"
#include "walkers/Walkers.h"

namespace rongfan {
namespace {

// Starts a simulated marketplace holding `items` items of the given kind, sends this process's
// plain-HTTP fetches to it through its proxy, and walks the shop's listing once to fill the item
// buffer. Only the harvest step is then timed, over and over, on that same context and HTTP
// session.
void harvestFromMarket(benchmark::State& state, const char* kind, const char* host) {
    const auto items = state.range(0);
    // For the Taobao case with 200 items this reads
    // "kind=taobao-async,host=bench-harvest.taobao.com,items=200,seed=3".
    const std::string setup =
        std::string("kind=") + kind + ",host=" + host + ",items=" + std::to_string(items) + ",seed=3";
    testing::Marketsim market({"--shop", setup});
    if (!market.Started()) {
        state.SkipWithError("marketsim did not start");
        return;
    }
    // Clears the other proxy settings so the simulator's address in http_proxy is the only proxy
    // left in the environment and no host is exempted from it.
    for (const char* name : {"https_proxy", "all_proxy", "no_proxy", "NO_PROXY"})
        unsetenv(name);
    setenv("http_proxy", market.Proxy().c_str(), 1);

    const LaunchDecision launch = DecideLaunch(std::string("http://") + host);
    auto searchState = std::make_shared<SearchState>();
    searchState->SetBaseAddress(launch.baseAddress);
    searchState->SetKind(launch.kind);
    searchState->SetSearchUrl(launch.searchUrl);
    auto window = std::make_shared<bench::NullWindow>();
    auto session = std::make_shared<HttpSession>();
    SearchContext context;
    context.state = searchState;
    context.window = window;
    context.chain = window;
    context.fetch = [session](std::string_view address) { return session->FetchBytes(address); };
    // Pauses really sleep here, with no stop signal, so the harvest's own pauses count in the
    // measured time.
    context.sleep = [](std::chrono::milliseconds pause) { PauseUnlessStopped(pause, {}); };
    // Only the cookie mode does anything: the session's cookie jar is emptied; any other mode is
    // ignored.
    context.clearBrowserCache = [session](CacheMode mode) {
        if (mode == CacheMode::Cookies) session->Cookies().Clear();
    };
    // Fetches and normalises the search page as a capture would, so the walker starts from the
    // page it expects.
    const Text page = NormaliseCapturedPage(BytesToText(session->FetchBytes(launch.searchUrl)));
    searchState->SetCapturedPage(page);
    RunWalker(ChooseListingWalker(context), context);
    // A walk that listed fewer or more items than the simulator holds would make the per-item rate
    // meaningless, so the benchmark is skipped.
    if (searchState->ItemIds().LineCount() != static_cast<std::size_t>(items)) {
        state.SkipWithError("the walk did not list every item");
        return;
    }
    for (auto _ : state)
        RunHarvester(context);
    // Checked after all iterations: exactly one row per item means repeated harvests must not add
    // rows to the table.
    if (searchState->Results().RowCount() != items) state.SkipWithError("the harvest did not give a row per item");
    state.SetItemsProcessed(state.iterations() * items);
    unsetenv("http_proxy");
}

void BM_TaobaoHarvestFromMarket(benchmark::State& state) {
    harvestFromMarket(state, "taobao-async", "bench-harvest.taobao.com");
}
void BM_TmallHarvestFromMarket(benchmark::State& state) {
    harvestFromMarket(state, "tmall-async", "bench-harvest.tmall.com");
}

// Real time, because most of the work is waiting on sockets and the simulator's processing, which
// the thread's CPU time would not show.
BENCHMARK(BM_TaobaoHarvestFromMarket)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TmallHarvestFromMarket)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace rongfan

BENCHMARK_MAIN();
