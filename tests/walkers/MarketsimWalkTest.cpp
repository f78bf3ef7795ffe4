// Whole walks against the simulated marketplace: the search page captured by
// a direct fetch through the proxy, the walker the listing tick would choose,
// a real HTTP session; the buffer is compared with the simulator's own truth and
// the request log with the sequence of pages each walker must ask for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureRules.h"
#include "capture/ShopAddress.h"
#include "host/Host.h"
#include "host/HttpSession.h"
#include "support/Marketsim.h"
#include "support/RecorderWindow.h"
#include "text/Text.h"
#include "walkers/WalkLimits.h"
#include "walkers/Walkers.h"

namespace rongfan {
namespace {

using Json = nlohmann::json;
using testing::RecorderWindow;

// Each "--shop" pair sets up one simulated shop by kind, host, item count and seed. The same list
// goes both to the simulator and to MarketsimExpected, so the truth describes exactly the shops
// that are running. The pagenum shop uses the plain walker's other page key. The redirect shop
// names the host it moves to. The last shop claims 999999 pages while listing only 30 items.
const std::vector<std::string> ShopOptions = {
    "--shop", "kind=taobao-async,host=walk-async.taobao.com,items=60,seed=11",
    "--shop", "kind=taobao-plain,host=walk-plain.taobao.com,items=50,seed=12",
    "--shop", "kind=taobao-plain,host=walk-pagenum.taobao.com,items=30,seed=13,key=pageNum",
    "--shop", "kind=tmall-async,host=walk-main.tmall.com,items=130,seed=14",
    "--shop", "kind=tmall-async,host=walk-hk.tmall.hk,items=70,seed=15",
    "--shop", "kind=tmall-render-error,host=walk-plain.tmall.com,items=70,seed=16",
    "--shop", "kind=tmall-redirect,host=walk-moved.tmall.com,target=walk-moved-new.tmall.com,items=70,seed=17",
    "--shop", "kind=taobao-async,host=walk-claims.taobao.com,items=30,seed=18,pages=999999",
};

// One simulator serves the whole suite. Its truth, its request log and its process live in static
// members that every test reads.
class MarketsimWalk : public ::testing::Test {
protected:
    // The process id in the log name keeps concurrent test processes apart. The log is removed
    // first so that lines left by an earlier run cannot show up in Requests. Only the simulator
    // gets "--request-log"; MarketsimExpected is given the bare shop list.
    static void SetUpTestSuite() {
        s_log = ::testing::TempDir() + "marketsim-walk-" + std::to_string(::getpid()) + ".log";
        std::remove(s_log.c_str());
        std::vector<std::string> options = ShopOptions;
        options.push_back("--request-log");
        options.push_back(s_log);
        s_market = std::make_unique<testing::Marketsim>(options);
        ASSERT_TRUE(s_market->Started());
        const std::string truth = testing::MarketsimExpected(ShopOptions);
        ASSERT_FALSE(truth.empty());
        s_truth = Json::parse(truth);
        // With http_proxy set to the simulator and both no_proxy variables removed, the fetches of
        // the suite's sessions reach the simulator, which answers for the invented hosts.
        const std::string proxy = "http://127.0.0.1:" + std::to_string(s_market->Port());
        ::setenv("http_proxy", proxy.c_str(), 1);
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
    }
    // The simulator is stopped before its log is removed.
    static void TearDownTestSuite() {
        s_market.reset();
        std::remove(s_log.c_str());
    }

    // This is a linear search of the truth's shops. On a miss it records a failure and returns a
    // static null Json, so the caller gets a reference that lives on and the test continues to its
    // own checks.
    static const Json& Shop(const std::string& host) {
        for (const Json& shop : s_truth["shops"]) {
            if (shop["host"] == host) return shop;
        }
        static const Json none;
        ADD_FAILURE() << "no shop " << host << " in the truth";
        return none;
    }

    // The buffer lines the walk must leave: bare ids for a Taobao shop, whole
    // addresses on the shop's item base for a Tmall shop, in listing order.
    static std::vector<std::string> ExpectedLines(const Json& shop) {
        std::vector<std::string> lines;
        // `rfind(..., 0) == 0` is a prefix test, so both "taobao-async" and "taobao-plain" count
        // as Taobao and every "tmall-..." kind does not.
        const bool taobao = shop["kind"].get<std::string>().rfind("taobao", 0) == 0;
        for (const Json& row : shop["rows"]) {
            // Column 7 of a truth row is the item address, and the id is everything after "?id=".
            // For example, "...item.htm?id=123" gives "123".
            const std::string url = row[7].get<std::string>();
            const std::string id = url.substr(url.find("?id=") + 4);
            // Tmall lines are built on the shop's own item_base, so the tmall.hk shop's lines
            // carry its own item host.
            lines.push_back(taobao ? id : "http://" + shop["item_base"].get<std::string>() + "/item.htm?id=" + id);
        }
        return lines;
    }

    // Addresses the simulator answered for these hosts, in order. The log line
    // may land just after the answer did, so wait a little for `atLeast` lines.
    static std::vector<std::string> Requests(const std::vector<std::string>& hosts, std::size_t atLeast) {
        std::vector<std::string> out;
        // The whole log is reread on each round, up to 100 rounds 20 ms apart, which is about two
        // seconds in all. If there are still too few lines, whatever was found is returned, so the
        // caller's equality check reports the shortfall. The "/" after the host keeps
        // "walk-moved.tmall.com" from matching "walk-moved-new.tmall.com". With several hosts,
        // addresses keep their log order.
        for (int round = 0; round < 100; ++round) {
            out.clear();
            std::ifstream in(s_log);
            std::string line;
            while (std::getline(in, line)) {
                const std::string url = Json::parse(line)["url"].get<std::string>();
                for (const std::string& host : hosts) {
                    if (url.rfind("http://" + host + "/", 0) == 0) out.push_back(url);
                }
            }
            if (out.size() >= atLeast) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return out;
    }

    // `pauses` counts the walker's sleep calls and `walks` counts the walker runs made by Search.
    struct Walk {
        std::shared_ptr<RecorderWindow> window;
        std::shared_ptr<SearchState> state;
        int pauses = 0;
        int walks = 0;
    };

    // The search as the CLI runs it: launch, capture by direct fetch, walk; a
    // walk that asked for a new capture is followed by that capture's walk.
    static Walk Search(const std::string& typed) {
        Walk w;
        w.window = std::make_shared<RecorderWindow>();
        w.state = std::make_shared<SearchState>();
        EXPECT_TRUE(LaunchSearch(*w.window, *w.state, typed));
        auto session = std::make_shared<HttpSession>();
        SearchContext context;
        context.state = w.state;
        context.window = w.window;
        context.chain = w.window;
        // Every page goes through the one session, so cookies set by an earlier page are sent with
        // later ones.
        context.fetch = [session](std::string_view address) { return session->FetchBytes(address); };
        // The sleep records the pause instead of waiting, and it requires every pause to be
        // PlainPagePause.
        context.sleep = [&w](std::chrono::milliseconds pause) {
            EXPECT_EQ(pause, WalkLimits::PlainPagePause);
            ++w.pauses;
        };
        // Only the Cookies mode clears anything here; any other mode leaves the session as it is.
        context.clearBrowserCache = [session](CacheMode mode) {
            if (mode == CacheMode::Cookies) session->Cookies().Clear();
        };
        int capturesSeen = 0;
        // A launch that requested a capture raises `captures`, which starts the first walk. A
        // walker that asks for a new capture raises it again and so gets another round. The cap of
        // 3 walks ends a walker that keeps asking for captures.
        while (w.window->captures > capturesSeen && w.walks < 3) {
            capturesSeen = w.window->captures;
            // The capture step reads SearchUrl afresh each round, so a walker that changed it, as
            // the redirect shop does, gets its new page captured.
            const std::string page = NormaliseCapturedPage(BytesToText(session->FetchBytes(w.state->SearchUrl())));
            EXPECT_TRUE(IsCapturedPage(page)) << w.state->SearchUrl();
            w.state->SetCapturedPage(page);
            RunWalker(ChooseListingWalker(context), context);
            ++w.walks;
        }
        return w;
    }

    // These are inline statics, shared by every test of the suite and set only in SetUpTestSuite.
    static inline std::unique_ptr<testing::Marketsim> s_market;
    static inline Json s_truth;
    static inline std::string s_log;
};

// The Taobao asynchronous address puts path, search and pageNo first and the mid fragment last.
// For shop number 190 and page 2 it gives home +
// "/i/asynSearch.htm?path=/search.htm&search=y&pageNo=2&mid=w-190-0".
std::string asyncTaobao(const Json& shop, int n) {
    return shop["home"].get<std::string>() + "/i/asynSearch.htm?path=/search.htm&search=y&pageNo=" + std::to_string(n) +
           "&mid=w-" + shop["shop_number"].get<std::string>() + "-0";
}
// The Tmall form puts mid first and keeps the doubled "&&" before search.
std::string asyncTmall(const Json& shop, int n) {
    return shop["home"].get<std::string>() + "/i/asynSearch.htm?mid=w-" + shop["shop_number"].get<std::string>() +
           "-0&path=/search.htm&&search=y&pageNo=" + std::to_string(n);
}

TEST_F(MarketsimWalk, TaobaoAsync) {
    const Json& shop = Shop("walk-async.taobao.com");
    const Walk w = Search("https://walk-async.taobao.com/index.htm");
    EXPECT_EQ(w.state->ItemIds().Lines(), ExpectedLines(shop));
    EXPECT_EQ(w.window->harvestArmed, 1);
    // The log starts with the capture's fetch of the search page; then every asynchronous page
    // from 1 to the truth's page count follows.
    std::vector<std::string> expected = {shop["search_url"]};
    for (int n = 1; n <= shop["pages"].get<int>(); ++n)
        expected.push_back(asyncTaobao(shop, n));
    EXPECT_EQ(Requests({"walk-async.taobao.com"}, expected.size()), expected);
}

TEST_F(MarketsimWalk, TaobaoPlainWithEitherPageKey) {
    for (const char* host : {"walk-plain.taobao.com", "walk-pagenum.taobao.com"}) {
        SCOPED_TRACE(host);
        const Json& shop = Shop(host);
        const Walk w = Search(host);
        EXPECT_EQ(w.state->ItemIds().Lines(), ExpectedLines(shop));
        EXPECT_EQ(w.window->harvestArmed, 1);
        // There is one pause per page, page 1 included. Page 1 itself is never requested again
        // because the captured page supplies it, so requests start at page 2 under the shop's own
        // page key, either pageNo or pageNum.
        EXPECT_EQ(w.pauses, shop["pages"].get<int>());
        std::vector<std::string> expected = {shop["search_url"]};
        for (int n = 2; n <= shop["pages"].get<int>(); ++n) {
            expected.push_back(shop["home"].get<std::string>() + "/search.htm?orderType=hotsell_desc&" +
                               shop["page_key"].get<std::string>() + "=" + std::to_string(n));
        }
        EXPECT_EQ(Requests({host}, expected.size()), expected);
    }
}

TEST_F(MarketsimWalk, TmallAsyncOnBothItemHosts) {
    for (const char* host : {"walk-main.tmall.com", "walk-hk.tmall.hk"}) {
        SCOPED_TRACE(host);
        const Json& shop = Shop(host);
        const Walk w = Search(host);
        EXPECT_EQ(w.state->ItemIds().Lines(), ExpectedLines(shop));
        EXPECT_EQ(w.window->harvestArmed, 1);
        std::vector<std::string> expected = {shop["search_url"]};
        for (int n = 1; n <= shop["pages"].get<int>(); ++n)
            expected.push_back(asyncTmall(shop, n));
        EXPECT_EQ(Requests({host}, expected.size()), expected);
    }
}

TEST_F(MarketsimWalk, TmallRenderErrorWalksTheOrdinaryPages) {
    const Json& shop = Shop("walk-plain.tmall.com");
    const Walk w = Search("http://walk-plain.tmall.com/");
    EXPECT_EQ(w.state->ItemIds().Lines(), ExpectedLines(shop));
    EXPECT_EQ(w.window->harvestArmed, 1);
    // Asynchronous page 1 answers with a render error, and the walker falls back to the ordinary
    // search pages from 2 on without showing any status of its own.
    EXPECT_TRUE(w.window->statuses.size() == 1) << "only the launch's status";
    std::vector<std::string> expected = {shop["search_url"], asyncTmall(shop, 1)};
    for (int n = 2; n <= shop["pages"].get<int>(); ++n) {
        expected.push_back(shop["home"].get<std::string>() + "/search.htm?search=y&pageNo=" + std::to_string(n));
    }
    EXPECT_EQ(Requests({"walk-plain.tmall.com"}, expected.size()), expected);
}

TEST_F(MarketsimWalk, TmallRedirectCapturesAgainAndHarvestsOnce) {
    const Json& shop = Shop("walk-moved.tmall.com");
    const Walk w = Search("walk-moved.tmall.com");
    EXPECT_EQ(w.walks, 2);
    EXPECT_EQ(w.window->captures, 2);
    EXPECT_EQ(w.state->SearchUrl(), shop["redirect_url"]);
    EXPECT_EQ(w.state->ItemIds().Lines(), ExpectedLines(shop));
    EXPECT_EQ(w.window->harvestArmed, 1);
    // In the first walk, asynchronous page 1 leads to the capture of redirect_url. The second walk
    // asks for asynchronous page 1 again and then for the ordinary pages. The harvest is still
    // armed only once across the two walks.
    std::vector<std::string> expected = {shop["search_url"], asyncTmall(shop, 1), shop["redirect_url"],
                                         asyncTmall(shop, 1)};
    for (int n = 2; n <= shop["pages"].get<int>(); ++n) {
        expected.push_back(shop["home"].get<std::string>() + "/search.htm?search=y&pageNo=" + std::to_string(n));
    }
    EXPECT_EQ(Requests({"walk-moved.tmall.com", "walk-moved-new.tmall.com"}, expected.size()), expected);
}

TEST_F(MarketsimWalk, CounterClaimingFarTooManyPagesEndsAfterARunWithoutItems) {
    const Json& shop = Shop("walk-claims.taobao.com");
    ASSERT_EQ(shop["pages"].get<int>(), 999999);
    const Walk w = Search("walk-claims.taobao.com");
    EXPECT_EQ(w.state->ItemIds().Lines(), ExpectedLines(shop));
    EXPECT_EQ(w.window->harvestArmed, 1);
    // This is the ceiling of items over per_page; 30 items at 20 per page would give (30 + 19) /
    // 20 = 2. The walk asks for those real pages and then MaxPagesWithoutNewItems more pages with
    // no new item before it ends, never nearing the claimed 999999.
    const int realPages = (shop["items"].get<int>() + shop["per_page"].get<int>() - 1) / shop["per_page"].get<int>();
    std::vector<std::string> expected = {shop["search_url"]};
    for (int n = 1; n <= realPages + WalkLimits::MaxPagesWithoutNewItems; ++n)
        expected.push_back(asyncTaobao(shop, n));
    EXPECT_EQ(Requests({"walk-claims.taobao.com"}, expected.size()), expected);
}

}  // namespace
}  // namespace rongfan
