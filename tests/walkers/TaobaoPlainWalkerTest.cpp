/*
 * Checks TaobaoPlainWalker against a FakeMarket. Each test builds a SearchContext from a shop
 * address and a captured first page, runs the walker once, then inspects the item-id buffer in
 * context.state, the fetch and sleep events the market logged, and the calls the Recorder saw.
 * Captured pages arrive without double quotes while later pages arrive as served, with quotes, so
 * the helpers build both forms. The cases pin down how ids are cut and cleaned, how page 1's
 * counter sets the page count, when the page key turns from pageNo to pageNum, and that the
 * harvest is armed once, after every pause.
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

const std::string Shop = "http://shop2.taobao.com";
// Default tail of page 1; because it contains the text pageNo, the walker keeps pageNo as the page
// key for page 2.
const std::string PageNoInput = "<input type=text value=1 size=3 name=pageNo>";

// Page 1 as the capture leaves it: no double quote anywhere.
std::string captured(const std::string& counter, const std::string& items, const std::string& tail = PageNoInput) {
    // The counter must sit in the unquoted page-info span; CapturedPageWithoutCounterFails shows
    // that a quoted class or a bare "page-info" text is not found.
    return "<div class=pagination><span class=page-info>" + counter + "</span></div>" + items + tail;
}
std::string capturedLink(const std::string& afterId) {
    return "<a href=//item.taobao.com/item.htm?id=" + afterId + " target=_blank>x</a>";
}

// Later pages as the server sends them.
std::string served(const std::string& items, const std::string& tail = "<input name=\"pageNo\">") {
    // The fixed "2/9" counter of later pages never changes the page count: the three_pages case
    // still stops at page 3. The default tail carries pageNo in quotes, which keeps the key
    // unchanged after an answered page.
    return "<span class=\"page-info\">2/9</span>" + items + tail;
}
std::string servedLink(const std::string& afterId) {
    return "<a href=\"//item.taobao.com/item.htm?id=" + afterId + "\" target=\"_blank\">x</a>";
}

std::string address(const std::string& key, int n) {
    // The address of one later page under the key in use, for example pageNo=2 or pageNum=3,
    // matched exactly against the market's log.
    return Shop + "/search.htm?orderType=hotsell_desc&" + key + "=" + std::to_string(n);
}

// Number of log entries equal to `event`; it is used to count pauses.
int countOf(const std::vector<std::string>& events, const std::string& event) {
    int n = 0;
    for (const std::string& e : events)
        n += e == event ? 1 : 0;
    return n;
}

// Page 1 has lost its quotes, so an item link ends where its unquoted
// attribute does; every line must be a bare id like those of later pages.
TEST(TaobaoPlainWalker, ItemsOfTheCapturedPage) {
    // Each case puts its items into a one-page capture ("1/1"), so no page is fetched and only
    // page 1's parsing is tested.
    const struct {
        const char* name;
        std::string items;
        std::vector<std::string> lines;
    } cases[] = {
        {"link_ends_at_space", capturedLink("11") + capturedLink("12"), {"11", "12"}},
        {"link_ends_at_tag_end", "<a href=//item.taobao.com/item.htm?id=13>x</a>", {"13"}},
        {"link_ends_at_next_tag", "item.htm?id=14<br>", {"14"}},
        {"link_ends_at_line_break", "item.htm?id=15\r\nitem.htm?id=16\tx", {"15", "16"}},
        {"comment_link", capturedLink("17&on_comment=1"), {"17"}},
        {"escaped_comment_link", capturedLink("18&amp;on_comment=1"), {"18"}},
        {"scene_parameter", capturedLink("19&scene=taobao_shop"), {"19"}},
        {"escaped_scene_parameter", capturedLink("20&amp;scene=taobao_shop"), {"20"}},
        {"removals_ignore_letter_case",
         capturedLink("21&Scene=TAOBAO_SHOP") + capturedLink("22&ON_COMMENT=1"),
         {"21", "22"}},
        {"one_item_linked_three_times",
         capturedLink("23") + capturedLink("23") + capturedLink("23&on_comment=1"),
         {"23"}},
        {"id_inside_a_longer_id_is_its_own_item", capturedLink("2345") + capturedLink("234"), {"2345", "234"}},
        {"empty_cut_is_never_a_line", "item.htm?id= x" + capturedLink("24"), {"24"}},
        {"no_items", "<p>none</p>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        // Page 1 is taken from the capture, not fetched, which is why the market logs no fetch
        // here.
        const SearchContext context = market.WalkContext(Shop, captured("1/1", c.items));
        TaobaoPlainWalker(context);
        EXPECT_EQ(context.state->ItemIds().Lines(), c.lines);
        EXPECT_TRUE(market.Fetches().empty());
        // Even when nothing is found, the harvest is armed exactly once.
        EXPECT_EQ(Recorder(context).harvestArmed, 1);
    }
}

TEST(TaobaoPlainWalker, ItemsOfLaterPages) {
    // Page 1 says "1/2", so exactly one later page is fetched, and ids already taken from page 1
    // are not added a second time.
    const struct {
        const char* name;
        std::string page1Items;
        std::string page2;
        std::vector<std::string> lines;
    } cases[] = {
        // Tested on the cleaned id: a link with a parameter is the same item as the bare link.
        {"same_item_with_and_without_parameter",
         "",
         served(servedLink("31&scene=taobao_shop") + servedLink("31") + servedLink("31&on_comment=1")),
         {"31"}},
        {"item_of_page_one_met_again",
         capturedLink("32"),
         served(servedLink("32&scene=taobao_shop") + servedLink("33")),
         {"32", "33"}},
        {"escaped_parameter", "", served(servedLink("34&amp;scene=taobao_shop")), {"34"}},
        {"escaped_comment_link_removed_before_the_cut", "", served(servedLink("35&amp;on_comment=1")), {"35"}},
        {"paren_removed", "", served(servedLink("36);")), {"36"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        // Only pageNo=2 is answered; the PageNoInput tail of page 1 keeps the key at pageNo.
        market.Answer(address("pageNo", 2), {c.page2});
        const SearchContext context = market.WalkContext(Shop, captured("1/2", c.page1Items));
        TaobaoPlainWalker(context);
        EXPECT_EQ(context.state->ItemIds().Lines(), c.lines);
        EXPECT_EQ(market.Fetches(), std::vector<std::string>{address("pageNo", 2)});
    }
}

TEST(TaobaoPlainWalker, PageKeySwitchesForGoodOnAPageWithoutPageNo) {
    // A request for a page nobody answered fails. The key switch depends on whether the text
    // "pageNo", case-sensitive, appears on page 1 or on the page just fetched; a failed page has
    // no such text.
    const struct {
        const char* name;
        std::string page1;
        std::vector<std::pair<int, std::string>> answers;  // page number, text
        std::vector<std::string> requests;
    } cases[] = {
        {"page_one_with_page_no", captured("1/2", ""), {}, {address("pageNo", 2)}},
        {"page_one_without_page_no", captured("1/2", "", "<input name=pageNum>"), {}, {address("pageNum", 2)}},
        {"key_test_is_case_sensitive", captured("1/2", "", "<input name=PAGENO>"), {}, {address("pageNum", 2)}},
        {"failed_page_two_switches_page_three", captured("1/3", ""), {}, {address("pageNo", 2), address("pageNum", 3)}},
        {"answered_page_two_keeps_the_key",
         captured("1/3", ""),
         {{2, served("")}},
         {address("pageNo", 2), address("pageNo", 3)}},
        {"key_never_switches_back",
         captured("1/4", ""),
         {{3, served("")}},
         {address("pageNo", 2), address("pageNum", 3), address("pageNum", 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        // Each answer is registered under both keys so that it is served whichever key the walker
        // uses at that point.
        for (const auto& [n, text] : c.answers) {
            market.Answer(address("pageNo", n), {text});
            market.Answer(address("pageNum", n), {text});
        }
        const SearchContext context = market.WalkContext(Shop, c.page1);
        TaobaoPlainWalker(context);
        EXPECT_EQ(market.Fetches(), c.requests);
    }
}

// A pause follows every page walked, page 1 included, and the harvest is armed only after the last
// one; a negative page count walks nothing and pauses nothing, yet still arms the harvest.
TEST(TaobaoPlainWalker, PausesAfterEveryPageThenArmsTheHarvest) {
    // The log writes a pause as "sleep " plus the milliseconds, so the expected event is built
    // from the configured pause.
    const std::string pause = "sleep " + std::to_string(WalkLimits::PlainPagePause.count());
    const struct {
        const char* name;
        std::string counter;
        std::vector<std::string> events;
    } cases[] = {
        {"one_page_no_request_one_pause", "1/1", {pause}},
        {"zero_is_one_page", "0/0", {pause}},
        {"not_a_number_is_one_page", "1/x", {pause}},
        {"counter_without_slash", "7", {pause}},
        {"three_pages", "1/3", {pause, "GET " + address("pageNo", 2), pause, "GET " + address("pageNo", 3), pause}},
        {"negative_walks_nothing", "1/-1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        // Pages 2 and 3 each bring a new id, so the run-without-new-items limit cannot end the
        // three-page walk early.
        for (int n = 2; n <= 3; ++n)
            market.Answer(address("pageNo", n), {served(servedLink(std::to_string(n)))});
        SearchContext context = market.WalkContext(Shop, captured(c.counter, capturedLink("1")));
        // Every pause must come before the harvest is armed.
        std::vector<int> armedAtPause;
        // Wraps the market's sleep hook: it records how often the harvest had been armed when each
        // pause starts, then still logs the pause through the saved hook.
        auto recordPause = context.sleep;
        context.sleep = [&](std::chrono::milliseconds ms) {
            armedAtPause.push_back(Recorder(context).harvestArmed);
            recordPause(ms);
        };
        TaobaoPlainWalker(context);
        EXPECT_EQ(market.Events(), c.events);
        // One zero per expected pause: no pause may come after the harvest is armed.
        EXPECT_EQ(armedAtPause, std::vector<int>(static_cast<std::size_t>(countOf(c.events, pause)), 0));
        // The walker arms the harvest and makes no other Recorder call, not even for the negative
        // count.
        EXPECT_EQ(Recorder(context).calls, std::vector<std::string>{"arm:harvest"});
    }
}

TEST(TaobaoPlainWalker, CapturedPageWithoutCounterFails) {
    // The empty page, a quoted class, a class-less "page-info" and an upper-case marker all lack
    // the unquoted counter.
    for (const std::string page : {"", "<span class=\"page-info\">1/2</span>", "page-info 1/2", "PAGE-INFO>1/2"}) {
        SCOPED_TRACE(page);
        FakeMarket market;
        const SearchContext context = market.WalkContext(Shop, page);
        TaobaoPlainWalker(context);
        // Nothing is fetched and nothing is paused; the status text is the only call, and the
        // harvest is not armed.
        EXPECT_TRUE(market.Events().empty());
        EXPECT_EQ(Recorder(context).calls, std::vector<std::string>{"status:" + RF_GBK("网络超时，请重试！")});
    }
}

// A huge page count with no answers: every later page fails and adds no id, so only
// MaxPagesWithoutNewItems fetches are made. With a bound of 3, say, the fetches are pageNo=2,
// pageNum=3 and pageNum=4, with four pauses.
TEST(TaobaoPlainWalker, RunOfPagesWithoutNewItemsEndsTheWalk) {
    const int bound = WalkLimits::MaxPagesWithoutNewItems;
    FakeMarket market;
    const SearchContext context = market.WalkContext(Shop, captured("1/999999", capturedLink("1")));
    TaobaoPlainWalker(context);
    const std::vector<std::string> fetches = market.Fetches();
    ASSERT_EQ(fetches.size(), static_cast<std::size_t>(bound));
    EXPECT_EQ(fetches.front(), address("pageNo", 2));
    // Every failed page lacks "pageNo", so the key switched after page 2.
    EXPECT_EQ(fetches.back(), address("pageNum", 1 + bound));
    // The literal "sleep 1000" assumes the plain page pause is 1000 ms; the count covers page 1
    // plus each failed page.
    EXPECT_EQ(countOf(market.Events(), "sleep 1000"), 1 + bound);
    EXPECT_EQ(Recorder(context).harvestArmed, 1);
}

}  // namespace
}  // namespace rongfan
