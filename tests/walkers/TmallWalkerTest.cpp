/*
 * Checks TmallWalker against a FakeMarket. The walker first needs the shop number (the digits of
 * mid=w-N-0), taken from the captured page or from a search page fetched after the cache and
 * cookies are cleared. It then walks asynchronous JSONP pages, retrying empty ones. After a render
 * error it falls back to plain search pages, or restarts the capture when the page redirects. Each
 * test runs the walker once and inspects the fetch log, the item lines in context.state and the
 * Recorder's calls, where arming the harvest marks a finished walk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeMarket.h"
#include "text/Gbk.h"
#include "walkers/WalkLimits.h"
#include "walkers/Walkers.h"

namespace rongfan {
namespace {

using testing::FakeMarket;
using testing::Recorder;

const std::string Shop = "http://abc.tmall.com";
// A shop whose address is not on the main domain; the tests expect it to take items only from
// AltHost.
const std::string HkShop = "http://abc.tmall.hk";
const std::string MainHost = "detail.tmall.com";
// The alternative item host includes the /hk path segment; a link to detail.tmall.hk without it is
// not an item.
const std::string AltHost = "detail.tmall.hk/hk";

// The captured search page: quotes gone, the shop number in the hidden input.
const std::string CapturedWithNumber =
    "<input id=J_ShopAsynSearchURL type=hidden value=/i/asynSearch.htm?mid=w-555-0&wid=555&path=/search.htm /> ";

// Asynchronous page n, keyed by the shop number. The default "555" is the number
// CapturedWithNumber carries, and the string is matched exactly against the fetch log.
std::string asyncAddress(const std::string& shop, int n, const std::string& number = "555") {
    return shop + "/i/asynSearch.htm?mid=w-" + number + "-0&path=/search.htm&&search=y&pageNo=" + std::to_string(n);
}
// Fetched only while no shop number is known, once per attempt, after the temporary cache and the
// cookies are cleared.
std::string searchPage(const std::string& shop) {
    return shop + "/search.htm?search=y";
}
// Plain-mode page n, used after the first asynchronous page answered with a render error.
std::string plainAddress(const std::string& shop, int n) {
    return shop + "/search.htm?search=y&pageNo=" + std::to_string(n);
}

// Asynchronous answer: the counter of the small pager, the items, then the "previous" link.
std::string asyncLink(const std::string& host, const std::string& afterId) {
    // Inside the JSONP string the quotes are escaped with a backslash, so the id is followed by a
    // backslash and a quote rather than by an ampersand.
    return "<a href=\\\"//" + host + "/item.htm?id=" + afterId + "\\\">x</a>";
}
std::string asyncAnswer(const std::string& counter, const std::string& items) {
    // Region markers: the walker reads items only between the ui-page-s-len counter and the
    // disabled previous-page link text.
    return "jsonp9(\"<p class=\\\"ui-page-s\\\"><b class=\\\"ui-page-s-len\\\">" + counter + "</b>" + items +
           "<a class=\\\"disable\\\">" + RF_GBK("上一页") + "</a></p>\")";
}
// An ordinary search page as served, with quotes.
std::string servedLink(const std::string& host, const std::string& afterId) {
    return "<a href=\"//" + host + "/item.htm?id=" + afterId + "\">x</a>";
}
std::string servedPage(const std::string& counter, const std::string& items) {
    // As served, with quotes; it names shop number 555 in the same mid=w-N-0 form and carries the
    // counter and the previous-page link.
    return "<input value=\"/i/asynSearch.htm?mid=w-555-0&wid=555\"><b class=\"ui-page-s-len\">" + counter + "</b>" +
           items + "<a class=\"disable\">" + RF_GBK("上一页") + "</a>";
}
// The same page after the capture removed its quotes.
std::string capturedLink(const std::string& host, const std::string& afterId) {
    return "<a href=//" + host + "/item.htm?id=" + afterId + ">x</a>";
}
std::string capturedPage(const std::string& counter, const std::string& items) {
    // The captured form has no quotes, so the counter class is followed directly by the closing
    // angle bracket.
    return CapturedWithNumber + "<b class=ui-page-s-len>" + counter + "</b>" + items + "<a class=disable>" +
           RF_GBK("上一页") + "</a>";
}

std::string line(const std::string& host, const std::string& id) {
    // Item lines are stored as full http addresses built from the host and id the walker matched.
    return "http://" + host + "/item.htm?id=" + id;
}

// An answer to asynchronous page 1 that sends the walker into plain mode.
const std::string RenderError = "<html>default render error</html>";

// The id must be ended by an ampersand: the bare "2", followed by an escaped quote, yields no
// line. Duplicates keep their first place, an id that is a prefix of another is still its own
// item, and the shop's domain decides which host counts.
TEST(TmallWalker, ItemsOfAnAsynchronousPage) {
    const struct {
        const char* name;
        std::string shop;
        std::string items;
        std::vector<std::string> lines;
    } cases[] = {
        {"id_followed_by_ampersand", Shop, asyncLink(MainHost, "1&skuId=2"), {line(MainHost, "1")}},
        {"id_running_into_the_closing_quote", Shop, asyncLink(MainHost, "2"), {}},
        {"with_or_without_scheme",
         Shop,
         "http://" + MainHost + "/item.htm?id=3&a //" + MainHost + "/item.htm?id=4&b",
         {line(MainHost, "3"), line(MainHost, "4")}},
        {"one_item_linked_twice", Shop, asyncLink(MainHost, "5&a") + asyncLink(MainHost, "5&b"), {line(MainHost, "5")}},
        {"id_inside_a_longer_id_is_its_own_item",
         Shop,
         asyncLink(MainHost, "12345&a") + asyncLink(MainHost, "1234&a"),
         {line(MainHost, "12345"), line(MainHost, "1234")}},
        {"empty_id", Shop, asyncLink(MainHost, "&a"), {}},
        {"main_domain_shop_ignores_alt_host",
         Shop,
         asyncLink(AltHost, "6&a") + asyncLink(MainHost, "7&a"),
         {line(MainHost, "7")}},
        {"other_shop_takes_alt_host_with_hk",
         HkShop,
         asyncLink(AltHost, "8&a") + asyncLink(MainHost, "9&a"),
         {line(AltHost, "8")}},
        {"alt_host_without_hk_segment_is_no_item", HkShop, asyncLink("detail.tmall.hk", "10&a"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        // Counter "1/1" keeps the walk to this single asynchronous page, as the event check
        // confirms.
        market.Answer(asyncAddress(c.shop, 1), {asyncAnswer("1/1", c.items)});
        const SearchContext context = market.WalkContext(c.shop, CapturedWithNumber);
        TmallWalker(context);
        EXPECT_EQ(context.state->ItemIds().Lines(), c.lines);
        // The capture already names shop number 555, so the search page is never fetched and
        // nothing is cleared.
        EXPECT_EQ(market.Events(), std::vector<std::string>{"GET " + asyncAddress(c.shop, 1)});
        EXPECT_EQ(Recorder(context).calls, std::vector<std::string>{"arm:harvest"});
    }
}

// The page strings are raw, without a JSONP wrapper. An item counts only after a ui-page-s-len
// marker and before the previous-page link text, and a second counter ends the region, so the id 2
// that follows it is dropped.
TEST(TmallWalker, AsynchronousRegionNeedsCounterAndPreviousLink) {
    const std::string prev = RF_GBK("上一页</a>");
    const std::string item = asyncLink(MainHost, "1&a");
    const struct {
        const char* name;
        std::string page;
        std::vector<std::string> lines;
    } cases[] = {
        {"counter_item_previous", "ui-page-s-len" + item + prev, {line(MainHost, "1")}},
        {"no_previous_link", "ui-page-s-len\\\">1/1</b>" + item, {}},
        {"no_counter", item + prev, {}},
        {"item_before_the_counter", item + "ui-page-s-len" + prev, {}},
        {"item_after_the_previous_link", "ui-page-s-len" + prev + item, {}},
        {"region_ends_at_a_second_counter",
         "ui-page-s-len" + item + "ui-page-s-len" + asyncLink(MainHost, "2&a") + prev,
         {line(MainHost, "1")}},
        {"counter_at_the_very_end", item + prev + "ui-page-s-len", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        market.Answer(asyncAddress(Shop, 1), {c.page});
        const SearchContext context = market.WalkContext(Shop, CapturedWithNumber);
        TmallWalker(context);
        EXPECT_EQ(context.state->ItemIds().Lines(), c.lines);
        EXPECT_EQ(Recorder(context).harvestArmed, 1);
    }
}

TEST(TmallWalker, ShopPageAttemptsUntilItNamesTheShopNumber) {
    // Each attempt clears the temporary cache and the cookies, then fetches the search page;
    // attempts stop once a page names the shop number.
    const int attempts = WalkLimits::TmallShopPageAttempts;
    const std::vector<std::string> oneAttempt = {"clear temporary", "clear cookies", "GET " + searchPage(Shop)};
    const std::string withNumber = "<input value=\"/i/asynSearch.htm?mid=w-777-0&wid=777\">";
    // The found_on_the_last_attempt list holds exactly this many answers.
    static_assert(WalkLimits::TmallShopPageAttempts == 5, "the answer lists below assume five attempts");
    const struct {
        const char* name;
        std::string captured;
        std::vector<std::string> searchAnswers;
        int attemptsMade;
        bool found;
    } cases[] = {
        {"captured_page_names_it_no_request_no_clearing", "x?mid=w-777-0&y", {}, 0, true},
        {"first_fetch_names_it", "page-info>1/2", {withNumber}, 1, true},
        {"found_on_the_last_attempt", "", {"", "", "", "", withNumber}, attempts, true},
        {"never_found", "?mid=w123", {"<html>login</html>"}, attempts, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        market.Answer(searchPage(Shop), c.searchAnswers);
        // Shop number 777, found on one of the pages, leads to this asynchronous address.
        market.Answer(asyncAddress(Shop, 1, "777"), {asyncAnswer("1/1", asyncLink(MainHost, "70&a"))});
        const SearchContext context = market.WalkContext(Shop, c.captured);
        TmallWalker(context);
        std::vector<std::string> expected;
        for (int i = 0; i < c.attemptsMade; ++i)
            expected.insert(expected.end(), oneAttempt.begin(), oneAttempt.end());
        if (c.found) expected.push_back("GET " + asyncAddress(Shop, 1, "777"));
        EXPECT_EQ(market.Events(), expected);
        if (c.found) {
            EXPECT_EQ(context.state->ItemIds().Lines(), std::vector<std::string>{line(MainHost, "70")});
            EXPECT_EQ(Recorder(context).calls, std::vector<std::string>{"arm:harvest"});
        } else {
            EXPECT_EQ(Recorder(context).calls,
                      std::vector<std::string>{"status:" + RF_GBK("网络超时，请清除COOKIES后重试！")});
        }
    }
}

TEST(TmallWalker, EmptyAsynchronousPageIsAskedForAgain) {
    // An empty answer to an asynchronous page is fetched again, up to TmallAsyncPageAttempts
    // times; a page still empty after that is skipped and the walk moves on to page 4.
    const int attempts = WalkLimits::TmallAsyncPageAttempts;
    const std::string page3 = asyncAnswer("3/4", asyncLink(MainHost, "3&a"));
    const struct {
        const char* name;
        std::vector<std::string> page3Answers;
        int page3Fetches;
        bool page3Walked;
    } cases[] = {
        {"answered_at_once", {page3}, 1, true},
        {"filled_on_the_last_attempt", {"", "", "", "", page3}, attempts, true},
        {"never_filled", {""}, attempts, false},
        {"filled_one_attempt_too_late", {"", "", "", "", "", page3}, attempts, false},
    };
    // The lists hold four empty answers before page 3 in the last-attempt case and five in the
    // too-late case, so both assume five attempts.
    static_assert(WalkLimits::TmallAsyncPageAttempts == 5, "the answer lists above assume five attempts");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        market.Answer(asyncAddress(Shop, 1), {asyncAnswer("1/4", asyncLink(MainHost, "1&a"))});
        market.Answer(asyncAddress(Shop, 2), {asyncAnswer("2/4", asyncLink(MainHost, "2&a"))});
        market.Answer(asyncAddress(Shop, 3), c.page3Answers);
        market.Answer(asyncAddress(Shop, 4), {asyncAnswer("4/4", asyncLink(MainHost, "4&a"))});
        const SearchContext context = market.WalkContext(Shop, CapturedWithNumber);
        TmallWalker(context);
        // Pages 1, 2 and 4 are answered at once, so each is fetched exactly once, whatever happens
        // to page 3.
        EXPECT_EQ(market.FetchCount(asyncAddress(Shop, 1)), 1);
        EXPECT_EQ(market.FetchCount(asyncAddress(Shop, 2)), 1);
        EXPECT_EQ(market.FetchCount(asyncAddress(Shop, 3)), c.page3Fetches);
        EXPECT_EQ(market.FetchCount(asyncAddress(Shop, 4)), 1);
        std::vector<std::string> lines = {line(MainHost, "1"), line(MainHost, "2")};
        if (c.page3Walked) lines.push_back(line(MainHost, "3"));
        lines.push_back(line(MainHost, "4"));
        EXPECT_EQ(context.state->ItemIds().Lines(), lines);
        EXPECT_EQ(Recorder(context).harvestArmed, 1);
    }
}

// The counter of the first asynchronous answer sets the page count the same way as in the plain
// Taobao walk: "0/0" and a non-number mean one page, and a negative total walks nothing, not even
// page 1's items. An empty answer is not a render error, so no plain page follows.
TEST(TmallWalker, AsynchronousPageCount) {
    const struct {
        const char* name;
        std::string firstAnswer;
        int lastPage;
        std::size_t lines;
    } cases[] = {
        {"three_pages", asyncAnswer("1/3", asyncLink(MainHost, "1&a")), 3, 1},
        {"zero_is_one", asyncAnswer("0/0", asyncLink(MainHost, "1&a")), 1, 1},
        {"not_a_number_is_one", asyncAnswer("1/x", asyncLink(MainHost, "1&a")), 1, 1},
        {"negative_walks_nothing", asyncAnswer("1/-3", asyncLink(MainHost, "1&a")), 1, 0},
        // An empty first answer is no render error: one page, no item, no plain pages.
        {"empty_first_answer", "", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        market.Answer(asyncAddress(Shop, 1), {c.firstAnswer});
        const SearchContext context = market.WalkContext(Shop, CapturedWithNumber);
        TmallWalker(context);
        std::vector<std::string> requests = {asyncAddress(Shop, 1)};
        // Later pages fail and are asked for again.
        for (int n = 2; n <= c.lastPage; ++n) {
            for (int i = 0; i < WalkLimits::TmallAsyncPageAttempts; ++i)
                requests.push_back(asyncAddress(Shop, n));
        }
        EXPECT_EQ(market.Fetches(), requests);
        EXPECT_EQ(context.state->ItemIds().LineCount(), c.lines);
        EXPECT_EQ(Recorder(context).calls, std::vector<std::string>{"arm:harvest"});
    }
}

TEST(TmallWalker, PlainModeAfterRenderError) {
    // The saved page whose counter starts plain mode is the captured page when it names the shop
    // number, and otherwise the fetched search page. An id without a following ampersand ("2",
    // "5") is no item here either.
    const struct {
        const char* name;
        std::string captured;
        std::string searchAnswer;  // fetched only when the captured page names no shop number
        std::string page2;
        std::vector<std::string> lines;
    } cases[] = {
        {"saved_page_fetched_with_quotes",
         "page-info>1/2",
         servedPage("1/2", servedLink(MainHost, "1&a") + servedLink(MainHost, "2")),
         servedPage("2/2", servedLink(MainHost, "3&a")),
         {line(MainHost, "1"), line(MainHost, "3")}},
        // The captured page has no quotes; its counter must still be found.
        {"saved_page_is_the_captured_page",
         capturedPage("1/2", capturedLink(MainHost, "4&a") + capturedLink(MainHost, "5")),
         "",
         servedPage("2/2", servedLink(MainHost, "6&a")),
         {line(MainHost, "4"), line(MainHost, "6")}},
        {"later_page_without_counter_yields_nothing",
         capturedPage("1/2", capturedLink(MainHost, "7&a")),
         "",
         "<p>" + servedLink(MainHost, "8&a") + RF_GBK("上一页</a>") + "</p>",
         {line(MainHost, "7")}},
        {"later_page_failed", capturedPage("1/2", capturedLink(MainHost, "9&a")), "", "", {line(MainHost, "9")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        market.Answer(searchPage(Shop), {c.searchAnswer});
        market.Answer(asyncAddress(Shop, 1), {RenderError});
        market.Answer(plainAddress(Shop, 2), {c.page2});
        const SearchContext context = market.WalkContext(Shop, c.captured);
        TmallWalker(context);
        const std::vector<std::string> fetches = market.Fetches();
        // Guards the indexing below; the last two fetches must be the failed asynchronous page 1
        // and then plain page 2.
        ASSERT_GE(fetches.size(), 2u);
        EXPECT_EQ(fetches[fetches.size() - 2], asyncAddress(Shop, 1));
        EXPECT_EQ(fetches.back(), plainAddress(Shop, 2));
        EXPECT_EQ(context.state->ItemIds().Lines(), c.lines);
        EXPECT_EQ(Recorder(context).calls, std::vector<std::string>{"arm:harvest"});
    }
}

TEST(TmallWalker, PlainPageCount) {
    const struct {
        const char* counter;
        int lastPage;
    } cases[] = {{"1/3", 3}, {"0/0", 1}, {"1/y", 1}, {"4", 1}, {"1/-1", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        FakeMarket market;
        market.Answer(asyncAddress(Shop, 1), {RenderError});
        const SearchContext context = market.WalkContext(Shop, capturedPage(c.counter, ""));
        TmallWalker(context);
        std::vector<std::string> requests = {asyncAddress(Shop, 1)};
        for (int n = 2; n <= c.lastPage; ++n)
            requests.push_back(plainAddress(Shop, n));
        EXPECT_EQ(market.Fetches(), requests);
        EXPECT_EQ(Recorder(context).harvestArmed, 1);
    }
}

// The shop first sends the browser elsewhere: the capture starts again from
// there, and that capture's walk arms the harvest, not this one.
TEST(TmallWalker, RedirectStartsTheCaptureAgainWithoutHarvest) {
    FakeMarket market;
    market.Answer(asyncAddress(Shop, 1), {RenderError});
    SearchContext context = market.WalkContext(
        Shop, CapturedWithNumber + "<script>window.location.href='http://abc.tmall.com/x?y=1';</script>");
    // Set beforehand to show that the redirect target replaces the stored search address.
    context.state->SetSearchUrl("http://abc.tmall.com/search.htm?search=y");
    // An item already found, used to show that the restart keeps the item buffer.
    context.state->ItemIds().AppendUnique(line(MainHost, "1"));
    std::vector<int> capturesAtClear;
    auto recordClear = context.clearBrowserCache;
    // Records the capture count at each clear: both clears happen before the new capture is
    // started.
    context.clearBrowserCache = [&](CacheMode mode) {
        capturesAtClear.push_back(Recorder(context).captures);
        recordClear(mode);
    };
    TmallWalker(context);
    EXPECT_EQ(market.Events(),
              (std::vector<std::string>{"GET " + asyncAddress(Shop, 1), "clear temporary", "clear cookies"}));
    EXPECT_EQ(capturesAtClear, (std::vector<int>{0, 0}));
    // Restarting the capture is the only Recorder call; the harvest is left to that new capture's
    // walk.
    EXPECT_EQ(Recorder(context).calls, std::vector<std::string>{"capture"});
    EXPECT_EQ(context.state->SearchUrl(), "http://abc.tmall.com/x?y=1");
    // The captured page is emptied, so the next walk cannot reuse the old capture.
    EXPECT_EQ(context.state->CapturedPage(), "");
    // The buffer is the search's: a renewed capture within it keeps what was found.
    EXPECT_EQ(context.state->ItemIds().LineCount(), 1u);
}

// Plain mode needs a counter class followed directly by the closing angle bracket, or a redirect
// with a non-empty target; without either, the walker reports the status text and still arms the
// harvest, leaving the search address unchanged.
TEST(TmallWalker, PlainModeWithoutCounterOrRedirect) {
    const struct {
        const char* name;
        std::string captured;
    } cases[] = {
        {"nothing", CapturedWithNumber + "<p>busy</p>"},
        {"redirect_with_empty_target", CapturedWithNumber + "window.location.href=''"},
        {"redirect_marker_at_the_very_end", CapturedWithNumber + "window.location.href='"},
        {"counter_class_without_angle", CapturedWithNumber + "<b class=ui-page-s-len x>1/2</b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        market.Answer(asyncAddress(Shop, 1), {RenderError});
        const SearchContext context = market.WalkContext(Shop, c.captured);
        context.state->SetSearchUrl("http://abc.tmall.com/search.htm?search=y");
        TmallWalker(context);
        EXPECT_EQ(market.Events(), std::vector<std::string>{"GET " + asyncAddress(Shop, 1)});
        EXPECT_EQ(Recorder(context).calls,
                  (std::vector<std::string>{"status:" + RF_GBK("网络超时，请清除COOKIES后重试！"), "arm:harvest"}));
        EXPECT_EQ(context.state->SearchUrl(), "http://abc.tmall.com/search.htm?search=y");
    }
}

// A huge page count with no answers for later pages: the walk ends after MaxPagesWithoutNewItems
// pages without new ids. Asynchronously each such page is fetched once per attempt, so with a
// bound of 3 and five attempts there are 1 + 3 * 5 = 16 fetches, the last for page 4.
TEST(TmallWalker, RunOfPagesWithoutNewItemsEndsTheWalk) {
    const int bound = WalkLimits::MaxPagesWithoutNewItems;
    const int attempts = WalkLimits::TmallAsyncPageAttempts;
    {
        SCOPED_TRACE("asynchronous");
        FakeMarket market;
        market.Answer(asyncAddress(Shop, 1), {asyncAnswer("1/999999", asyncLink(MainHost, "1&a"))});
        const SearchContext context = market.WalkContext(Shop, CapturedWithNumber);
        TmallWalker(context);
        EXPECT_EQ(market.Fetches().size(), static_cast<std::size_t>(1 + bound * attempts));
        EXPECT_EQ(market.Fetches().back(), asyncAddress(Shop, 1 + bound));
        EXPECT_EQ(Recorder(context).harvestArmed, 1);
    }
    {
        SCOPED_TRACE("plain");
        FakeMarket market;
        market.Answer(asyncAddress(Shop, 1), {RenderError});
        const SearchContext context = market.WalkContext(Shop, capturedPage("1/999999", capturedLink(MainHost, "1&a")));
        TmallWalker(context);
        // In plain mode each failed page is fetched once, after the asynchronous page 1 that
        // reported the render error.
        EXPECT_EQ(market.Fetches().size(), static_cast<std::size_t>(1 + bound));
        EXPECT_EQ(market.Fetches().back(), plainAddress(Shop, 1 + bound));
        EXPECT_EQ(Recorder(context).harvestArmed, 1);
    }
}

}  // namespace
}  // namespace rongfan
