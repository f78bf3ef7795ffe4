// A walk that is stopped ends at its next step: no request after the stop, no
// cache clearing, and no hand-over to the harvest or to a new capture (the run
// that stopped it says how it ended).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "support/FakeMarket.h"
#include "text/Gbk.h"
#include "walkers/Walkers.h"

namespace rongfan {
namespace {

using testing::FakeMarket;
using testing::Recorder;
using testing::RecorderWindow;

const std::string TaobaoShop = "http://shop1.taobao.com";
const std::string TmallShop = "http://abc.tmall.com";
const std::string AsyncCaptured = "<input value=/i/asynSearch.htm?mid=w-190-0&wid=190&path=/search.htm />";
const std::string TmallCaptured = "<input value=/i/asynSearch.htm?mid=w-555-0&wid=555 />";
const std::string RenderError = "<html>default render error</html>";

std::string taobaoAsync(int n) {
    return TaobaoShop + "/i/asynSearch.htm?path=/search.htm&search=y&pageNo=" + std::to_string(n) + "&mid=w-190-0";
}
std::string taobaoPlain(int n) {
    return TaobaoShop + "/search.htm?orderType=hotsell_desc&pageNo=" + std::to_string(n);
}
std::string tmallAsync(int n) {
    return TmallShop + "/i/asynSearch.htm?mid=w-555-0&path=/search.htm&&search=y&pageNo=" + std::to_string(n);
}
std::string tmallPlain(int n) {
    return TmallShop + "/search.htm?search=y&pageNo=" + std::to_string(n);
}
const std::string TmallSearchPage = TmallShop + "/search.htm?search=y";

std::string taobaoAsyncAnswer(const std::string& counter, const std::string& id) {
    return "jsonp1(\"<span class=\\\"page-info\\\">" + counter +
           "</span><a href=\\\"//item.taobao.com/item.htm?id=" + id + "\\\">x</a>\")";
}
std::string tmallAsyncAnswer(const std::string& counter, const std::string& id) {
    return "jsonp9(\"<b class=\\\"ui-page-s-len\\\">" + counter +
           "</b><a href=\\\"//detail.tmall.com/item.htm?id=" + id + "&a\\\">x</a>" + RF_GBK("上一页") + "</a>\")";
}
std::string tmallCapturedPage(const std::string& counter) {
    return TmallCaptured + "<b class=ui-page-s-len>" + counter +
           "</b><a href=//detail.tmall.com/item.htm?id=1&a>x</a>" + RF_GBK("上一页") + "</a>";
}

struct StopCase {
    const char* name;
    std::function<void(const SearchContext&)> walker;
    std::string shop;
    std::string captured;
    std::map<std::string, std::vector<std::string>> answers;
    std::string stopAt;                // the event ("GET <address>", "sleep <ms>") during which the stop comes
    std::vector<std::string> fetches;  // every request of the walk, the one the stop came during last
};

// A context over `market` whose stop is requested as soon as `stopAt` has happened.
SearchContext stoppingAt(SearchContext context, std::stop_source& source, const std::string& stopAt) {
    context.stop = source.get_token();
    context.fetch = [fetch = context.fetch, &source, stopAt](std::string_view address) {
        Bytes body = fetch(address);
        if ("GET " + std::string(address) == stopAt) source.request_stop();
        return body;
    };
    context.sleep = [sleep = context.sleep, &source, stopAt](std::chrono::milliseconds pause) {
        sleep(pause);
        if ("sleep " + std::to_string(pause.count()) == stopAt) source.request_stop();
    };
    return context;
}

void expectEndsAtTheStop(const StopCase& c) {
    SCOPED_TRACE(c.name);
    FakeMarket market;
    for (const auto& [address, answers] : c.answers)
        market.Answer(address, answers);
    std::stop_source source;
    const SearchContext context = stoppingAt(market.WalkContext(c.shop, c.captured), source, c.stopAt);
    c.walker(context);

    ASSERT_TRUE(source.stop_requested()) << "the walk never reached " << c.stopAt;
    EXPECT_EQ(market.Fetches(), c.fetches);
    // After the stop nothing but pauses, which a stopped run cuts short.
    const std::vector<std::string> events = market.Events();
    const auto stop = std::find(events.begin(), events.end(), c.stopAt);
    for (auto later = stop + 1; later < events.end(); ++later)
        EXPECT_TRUE(later->rfind("sleep ", 0) == 0) << "after the stop: " << *later;
    const RecorderWindow& window = Recorder(context);
    EXPECT_EQ(window.harvestArmed, 0);
    EXPECT_EQ(window.captures, 0);
}

TEST(StoppedWalk, MakesNoFurtherRequestAndHandsOverToNothing) {
    const StopCase cases[] = {
        {"taobao_async_during_page_one",
         TaobaoAsyncWalker,
         TaobaoShop,
         AsyncCaptured,
         {{taobaoAsync(1), {taobaoAsyncAnswer("1/5", "1")}}},
         "GET " + taobaoAsync(1),
         {taobaoAsync(1)}},
        {"taobao_async_during_page_two",
         TaobaoAsyncWalker,
         TaobaoShop,
         AsyncCaptured,
         {{taobaoAsync(1), {taobaoAsyncAnswer("1/5", "1")}}, {taobaoAsync(2), {taobaoAsyncAnswer("2/5", "2")}}},
         "GET " + taobaoAsync(2),
         {taobaoAsync(1), taobaoAsync(2)}},
        {"taobao_plain_during_the_first_pause",
         TaobaoPlainWalker,
         TaobaoShop,
         "page-info>1/5 pageNo item.htm?id=1 ",
         {},
         "sleep 1000",
         {}},
        {"taobao_plain_during_page_two",
         TaobaoPlainWalker,
         TaobaoShop,
         "page-info>1/5 pageNo item.htm?id=1 ",
         {{taobaoPlain(2), {"<span class=\"page-info\">2/5</span> pageNo item.htm?id=2\""}}},
         "GET " + taobaoPlain(2),
         {taobaoPlain(2)}},
        // The empty page would be asked for again.
        {"tmall_during_an_empty_asynchronous_page",
         TmallWalker,
         TmallShop,
         TmallCaptured,
         {{tmallAsync(1), {tmallAsyncAnswer("1/5", "1")}}},
         "GET " + tmallAsync(2),
         {tmallAsync(1), tmallAsync(2)}},
        {"tmall_during_a_failed_shop_page_attempt",
         TmallWalker,
         TmallShop,
         "",
         {},
         "GET " + TmallSearchPage,
         {TmallSearchPage}},
        {"tmall_during_an_ordinary_page",
         TmallWalker,
         TmallShop,
         tmallCapturedPage("1/5"),
         {{tmallAsync(1), {RenderError}}},
         "GET " + tmallPlain(2),
         {tmallAsync(1), tmallPlain(2)}},
    };
    for (const StopCase& c : cases)
        expectEndsAtTheStop(c);
}

// The Tmall walker goes on after a stop that comes while it fetches the page
// that decides its next branch: it asks for the first asynchronous page after
// the shop page, and after a render error it still arms the harvest or starts
// a new capture (clearing the cookies first). Enable once the walker looks at
// the stop before each of those steps.
TEST(StoppedWalk, TmallWalkerStopsBeforeEachBranch) {
    const StopCase cases[] = {
        {"tmall_during_the_shop_page_that_names_the_number",
         TmallWalker,
         TmallShop,
         "",
         {{TmallSearchPage, {"<input value=\"/i/asynSearch.htm?mid=w-555-0&wid=555\">"}}},
         "GET " + TmallSearchPage,
         {TmallSearchPage}},
        {"tmall_during_a_render_error_without_counter",
         TmallWalker,
         TmallShop,
         TmallCaptured + "<p>busy</p>",
         {{tmallAsync(1), {RenderError}}},
         "GET " + tmallAsync(1),
         {tmallAsync(1)}},
        {"tmall_during_a_render_error_with_a_redirect",
         TmallWalker,
         TmallShop,
         TmallCaptured + "<script>window.location.href='http://abc.tmall.com/x';</script>",
         {{tmallAsync(1), {RenderError}}},
         "GET " + tmallAsync(1),
         {tmallAsync(1)}},
    };
    for (const StopCase& c : cases)
        expectEndsAtTheStop(c);
}

}  // namespace
}  // namespace rongfan
