/*
 * Checks how the Taobao item harvester cuts each cell out of an item page and out of three service
 * answers: the counter, detail-skip and rate services. A full page proves every cell and the order
 * of requests. A table of small pages proves each cut and edge on its own. The remaining tests
 * cover item page retries, a page that is never accepted, a zero byte and per-item ids. The
 * FakeMarket is fed answers by address, and its Fetches and Events list every request and pause in
 * order.
 */
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "harvest/Harvesters.h"
#include "support/FakeMarket.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

using testing::FakeMarket;

std::string G(std::string_view utf8) {
    return Utf8ToGbk(utf8);
}

// Builds n copies of one string, used both for queued answers and for repeated expected requests.
std::vector<std::string> times(std::size_t n, const std::string& address) {
    return std::vector<std::string>(n, address);
}

// Concatenates the lists in the order given.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

const std::string Page7 = "http://item.taobao.com/item.htm?id=7";
// The address written into cell 7 uses https, unlike the http page that is fetched.
const std::string Url7 = "https://item.taobao.com/item.htm?id=7";
// These are the service addresses the harvester builds for id 7 and the page's sid 9; the rate
// address gets callback=jsonp120 added to what the page names.
const std::string Counter7 = "http://count.taobao.com/counter3?keys=ICCP_1_7&callback=json";
const std::string Skip7 = "http://detailskip.taobao.com/json/ifq.htm?id=7&sid=9";
const std::string Rate7 = "http://rate.taobao.com/detailCount.do?itemId=7&callback=jsonp120";
// The smallest accepted page: its title ends with the marketplace suffix, and the text before the
// suffix, "T", becomes cell 1.
const std::string Title = "<title>T-淘宝网</title>";

// A whole item page in the shape the marketplace serves, with every value present.
std::string fullPage() {
    // Every cut has a source here. The title text comes before the suffix. The price is cut from
    // the tb-rmb-num em, and its spaces are dropped to give 276.00-856.00. The ICCP_1_7 key sits
    // among the counter keys, and the ifq and rateCounterApi addresses name their services. The
    // thumbnail follows tb-pic tb-s50; its _50x50.jpg is dropped and http: is put before it.
    return G("<html><head><title>女装 春款 连衣裙-淘宝网</title></head><body>\n"
             "<script>var g_config = {\n"
             "  counterApi : '//count.taobao.com/counter3?inc=ICVT_7_7&keys=DFX_200_1_7,ICVT_7_7,ICCP_1_7,SCCP_2_11',\n"
             "  rateCounterApi   : '//rate.taobao.com/detailCount.do?itemId=7',\n"
             "  ifq : \"http://detailskip.taobao.com/json/ifq.htm?id=7&sid=9\"\n"
             "};</script>\n"
             "<strong id=\"J_StrPrice\"><em class=\"tb-rmb\">¥</em><em class=\"tb-rmb-num\"> 276.00 - 856.00 </em>"
             "</strong>\n"
             "<ul id=\"J_UlThumb\"><li><div class=\"tb-pic tb-s50\"><a href=\"#\">"
             "<img data-src=\"//gd3.alicdn.com/i4/7.jpg_50x50.jpg\"/></a></div></li></ul>\n"
             "</body></html>");
}

// The counter's value under ICCP_1_7 gives 562, and the rate value under the id "7" gives 3264.
// The detail-skip answer gives 123 from quanity, spelled as the service spells it, and 118 from
// confirmGoods; interval is not used.
void answerFullServices(FakeMarket& market) {
    market.Answer(Counter7, "jsonp86({\"ICCP_1_7\":562});");
    market.Answer(Skip7, "var d={quantity:{quanity: 123,\tinterval: 30,\tconfirmGoods: 118, }};");
    market.Answer(Rate7, "jsonp120({\"7\":3264})");
}

TEST(TaobaoItemHarvester, FillsEveryCellFromFourSources) {
    FakeMarket market;
    market.Answer(Page7, fullPage());
    answerFullServices(market);
    const auto context = market.Context({"7"}, "http://shop1.taobao.com");
    TaobaoItemHarvester(context);

    ASSERT_EQ(market.Rows().size(), 1u);
    // Columns run: number, title, price, collections, deals, received, reviews, address, picture.
    const std::vector<std::string> expected = {
        "1",  G("女装 春款 连衣裙"),           "276.00-856.00", "562", "123", "118", "3264",
        Url7, "http://gd3.alicdn.com/i4/7.jpg"};
    EXPECT_EQ(market.Rows()[0], expected);
    // There is one pause of 1 after the accepted item page and before the services. Each service
    // is asked once, in the order counter, detail-skip, rate.
    EXPECT_EQ(market.Events(),
              (std::vector<std::string>{"GET " + Page7, "sleep 1", "GET " + Counter7, "GET " + Skip7, "GET " + Rate7}));
    // The finished row carries the item's key and the numbers its cells hold.
    const ResultRow row = market.Results().Row(0);
    EXPECT_TRUE(row.finished);
    EXPECT_EQ(row.key, (ItemKey{Market::Taobao, "7"}));
    // The numbers mirror the cells: the price range splits into a low of 276 and a high of 856,
    // and cells 3 to 6 give the four counts.
    ItemNumbers numbers;
    numbers.priceLow = 276;
    numbers.priceHigh = 856;
    numbers.collections = 562;
    numbers.deals30 = 123;
    numbers.received30 = 118;
    numbers.reviews = 3264;
    EXPECT_EQ(row.numbers, numbers);
}

// One item page and its services; the row's cells other than 0 and 7 and the
// service requests after the item page are what each case expects.
struct PageCase {
    const char* name;
    std::string page;                                         // UTF-8, made GBK for the run
    std::map<std::string, std::vector<std::string>> answers;  // service answers by address
    std::map<int, std::string> cells;                         // UTF-8; every other cell stays empty
    std::vector<std::string> services;                        // requests after the item page, in order
};

// Test names and failure messages show the case by its name.
void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}

// Page pieces that name the detail-skip and rate services in the shape the harvester looks for.
const std::string SkipRef = "ifq:\"http://detailskip.taobao.com/json/ifq.htm?id=7&sid=9\"";
const std::string RateRef = "rateCounterApi:\"//rate.taobao.com/detailCount.do?itemId=7\"";
const std::string Good7 = "jsonp120({\"7\":3264})";
// A detail-skip answer that gives cell 4 the value 5 and cell 5 the value 4.
const std::string GoodSkip = "{quanity:5,confirmGoods:4}";

// The cases pin the title, price and counter cuts. The title keeps its inner spaces. The price
// needs the quote after tb-rmb-num, runs to the closing tag or the page end, and loses all spaces,
// full-width ones too. The counter key runs from ICCP_1_ to the comma, with its quote and spaces
// dropped. The key is asked for even when it is empty, and a value may run to the end of the
// answer without its brace.
std::vector<PageCase> pageCases() {
    return {
        {"only the title", Title, {}, {{1, "T"}}, {}},
        {"title keeps its spaces", "<title> a  b -淘宝网</title>", {}, {{1, " a  b "}}, {}},
        {"price spaces removed, full-width too",
         Title + "tb-rmb-num\"> 1　2. 5 </em>",
         {},
         {{1, "T"}, {2, "12.5"}},
         {}},
        {"price marker ends the page", Title + "tb-rmb-num\">", {}, {{1, "T"}}, {}},
        {"price without its quote is no price", Title + "tb-rmb-num>9</em>", {}, {{1, "T"}}, {}},
        {"price runs to the end without a tag", Title + "tb-rmb-num\">9.90", {}, {{1, "T"}, {2, "9.90"}}, {}},
        {"counter key cleaned of quote and spaces",
         Title + "keys=ICCP_1_ 7\" ,",
         {{Counter7, {"jsonp86({\"ICCP_1_7\":562});"}}},
         {{1, "T"}, {3, "562"}},
         {Counter7}},
        {"counter answer empty", Title + "ICCP_1_7,", {}, {{1, "T"}}, {Counter7}},
        {"counter answer lacks the key",
         Title + "ICCP_1_7,",
         {{Counter7, {"jsonp86({\"ICCP_1_8\":1});"}}},
         {{1, "T"}},
         {Counter7}},
        {"counter value without closing brace",
         Title + "ICCP_1_7,",
         {{Counter7, {"jsonp86({\"ICCP_1_7\":42"}}},
         {{1, "T"}, {3, "42"}},
         {Counter7}},
        {"counter key ends the page: empty key still asked",
         Title + "ICCP_1_",
         {},
         {{1, "T"}},
         {"http://count.taobao.com/counter3?keys=ICCP_1_&callback=json"}},
        {"detail-skip on the first attempt",
         Title + SkipRef,
         {{Skip7, {GoodSkip}}},
         {{1, "T"}, {4, "5"}, {5, "4"}},
         {Skip7}},
        {"detail-skip spaces and tabs removed from address and answer",
         Title + "ifq:\"http://detailskip.taobao.com/json/ifq.htm?id=7 &sid=9\"",
         {{Skip7, {"{quanity:\t 1 2 ,\tconfirmGoods :\t3\t}"}}},
         {{1, "T"}, {4, "12"}, {5, "3"}},
         {Skip7}},
        {"detail-skip succeeds on the tenth attempt",
         Title + SkipRef,
         {{Skip7, join({times(9, "regcheckcode"), {GoodSkip}})}},
         {{1, "T"}, {4, "5"}, {5, "4"}},
         times(10, Skip7)},
        {"detail-skip never answers: ten requests, received goods from the last",
         Title + SkipRef,
         {{Skip7, {"busy", "busy", "{confirmGoods:8}"}}},
         {{1, "T"}, {5, "8"}},
         times(10, Skip7)},
        {"detail-skip empty answers", Title + SkipRef, {}, {{1, "T"}}, times(10, Skip7)},
        {"detail-skip marker at the very end",
         Title + "detailskip.taobao.com/json/ifq.htm?",
         {},
         {{1, "T"}},
         times(10, "http://detailskip.taobao.com/json/ifq.htm?")},
        {"rate marker with double quote", Title + RateRef, {{Rate7, {Good7}}}, {{1, "T"}, {6, "3264"}}, {Rate7}},
        {"rate counter written with apostrophes in any letter case",
         Title + "RateCOUNTERapi   : '//rate.taobao.com/detailCount.do?itemId=7',",
         {{Rate7, {Good7}}},
         {{1, "T"}, {6, "3264"}},
         {Rate7}},
        {"rate counter with one space before the colon is not one",
         Title + "rateCounterApi : '//r.x/c?itemId=7',",
         {},
         {{1, "T"}},
         {}},
        {"rate reference spaces and quotes removed",
         Title + "rateCounterApi:\"//rate.taobao.com/detailCount.do? itemId=7\"",
         {{Rate7, {Good7}}},
         {{1, "T"}, {6, "3264"}},
         {Rate7}},
        {"rate counter succeeds on the tenth attempt",
         Title + RateRef,
         {{Rate7, join({times(9, ""), {Good7}})}},
         {{1, "T"}, {6, "3264"}},
         times(10, Rate7)},
        {"rate counter never names the item: ten requests",
         Title + RateRef,
         {{Rate7, {"jsonp120({\"count\":3264})"}}},
         {{1, "T"}},
         times(10, Rate7)},
        {"rate answer names the item without a colon: one request, no value",
         Title + RateRef,
         {{Rate7, {"jsonp120({\"itemId\":\"7\"})"}}},
         {{1, "T"}},
         {Rate7}},
        {"rate value without closing brace",
         Title + RateRef,
         {{Rate7, {"({\"7\":15"}}},
         {{1, "T"}, {6, "15"}},
         {Rate7}},
        {"picture",
         Title + "tb-pic tb-s50\"><img data-src=\"//p.cn/a.jpg_50x50.jpg\">",
         {},
         {{1, "T"}, {8, "http://p.cn/a.jpg"}},
         {}},
        {"picture piece without the thumbnail marker",
         Title + "tb-pic tb-s50\"><img src=\"//p.cn/a.jpg_50x50.jpg\">",
         {},
         {{1, "T"}, {8, "http://"}},
         {}},
        {"picture piece ending with the thumbnail marker",
         Title + "tb-pic tb-s50\"><img data-src=\"//_50x50.jpg",
         {},
         {{1, "T"}, {8, "http://"}},
         {}},
        {"picture read after the rewrite",
         Title + "tb-pic tb-s50',data-src=\"//p.cn/',b.jpg_50x50.jpg",
         {},
         {{1, "T"}, {8, "http://p.cn/\"b.jpg"}},
         {}},
    };
}

class TaobaoPages : public ::testing::TestWithParam<PageCase> {};

// The item address fills cell 7 on every accepted page, and cell 0 is the row number.
TEST_P(TaobaoPages, CutsEachCellAndAsksOnlyTheNamedServices) {
    const PageCase& c = GetParam();
    FakeMarket market;
    market.Answer(Page7, G(c.page));
    for (const auto& [address, answers] : c.answers)
        market.Answer(address, answers);
    // One item, id 7, read from the state's buffer.
    TaobaoItemHarvester(market.Context({"7"}));

    ASSERT_EQ(market.Rows().size(), 1u);
    // All columns start empty, so any cell a case does not name must stay empty.
    std::vector<std::string> expected(ResultColumnCount);
    expected[0] = "1";
    expected[7] = Url7;
    for (const auto& [column, value] : c.cells)
        expected[static_cast<std::size_t>(column)] = G(value);
    EXPECT_EQ(market.Rows()[0], expected);
    // The item page is fetched once, because every page in the table is accepted, and then only
    // the services the case names.
    EXPECT_EQ(market.Fetches(), join({{Page7}, c.services}));
}

// Test names keep only letters and digits; everything else becomes an underscore.
INSTANTIATE_TEST_SUITE_P(Cases, TaobaoPages, ::testing::ValuesIn(pageCases()), [](const auto& testInfo) {
    std::string name = testInfo.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Five empty answers and four titles without the suffix are all rejected. Every attempt, the
// accepted tenth one too, is followed by one pause of 1.
TEST(TaobaoItemHarvester, ItemPageAcceptedOnTheTenthAttemptAfterPausesEach) {
    FakeMarket market;
    // Empty answers, then a login page without the title end, then the page.
    market.Answer(Page7, join({times(5, ""), times(4, G("<title>登录</title>")), {G(Title)}}));
    TaobaoItemHarvester(market.Context({"7"}));

    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.insert(expected.end(), {"GET " + Page7, "sleep 1"});
    EXPECT_EQ(market.Events(), expected);
    EXPECT_EQ(market.Rows()[0][1], "T");
}

// After ten rejected attempts the item gives up, and the services named on the rejected page are
// never asked. The next item still runs and the run ends with the completion text.
TEST(TaobaoItemHarvester, ItemPageThatNeverComesKeepsOnlyNumberAndAddressAndGoesOn) {
    FakeMarket market;
    // The page names services, but without its title end it is never accepted.
    market.Answer(Page7, G("<title>x</title>ICCP_1_7," + SkipRef + RateRef));
    market.Answer("http://item.taobao.com/item.htm?id=8", G(Title));
    TaobaoItemHarvester(market.Context({"7", "8"}));

    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.insert(expected.end(), {"GET " + Page7, "sleep 1"});
    expected.insert(expected.end(), {"GET http://item.taobao.com/item.htm?id=8", "sleep 1"});
    EXPECT_EQ(market.Events(), expected);
    ASSERT_EQ(market.Rows().size(), 2u);
    std::vector<std::string> first(ResultColumnCount);
    first[0] = "1";
    first[7] = Url7;
    EXPECT_EQ(market.Rows()[0], first);
    EXPECT_EQ(market.Rows()[1][1], "T");
    EXPECT_EQ(market.window->status, G("已完成任务！"));
}

// Nothing after the zero byte is read. The price is "1" rather than "19", and the ICCP_1_7 key
// past it is not seen, so the counter is never asked.
TEST(TaobaoItemHarvester, PageCutAtItsFirstZeroByte) {
    FakeMarket market;
    std::string page = G(Title) + "tb-rmb-num\">1";
    page.push_back('\0');
    page += "9<ICCP_1_7,";
    market.Answer(Page7, page);
    TaobaoItemHarvester(market.Context({"7"}));
    EXPECT_EQ(market.Rows()[0][2], "1");
    EXPECT_EQ(market.Fetches(), std::vector<std::string>{Page7});
}

// Both ids are present in each rate answer; only the key matching the row's own id gives that row
// its value, and the long id shows no length limit on the address.
TEST(TaobaoItemHarvester, EachItemUsesItsOwnIdInEveryAddressAndCut) {
    FakeMarket market;
    const std::string ids[] = {"7", "1234567890123"};
    for (const std::string& id : ids) {
        market.Answer("http://item.taobao.com/item.htm?id=" + id,
                      G("<title>" + id + "-淘宝网</title>rateCounterApi:\"//rate.taobao.com/d?itemId=" + id + "\""));
        // Both ids appear in each answer: only the item's own key counts.
        market.Answer("http://rate.taobao.com/d?itemId=" + id + "&callback=jsonp120",
                      "({\"7\":70,\"1234567890123\":99})");
    }
    TaobaoItemHarvester(market.Context({ids[0], ids[1]}));
    ASSERT_EQ(market.Rows().size(), 2u);
    EXPECT_EQ(market.Rows()[0][6], "70");
    EXPECT_EQ(market.Rows()[1][6], "99");
    EXPECT_EQ(market.Rows()[1][7], "https://item.taobao.com/item.htm?id=1234567890123");
}

}  // namespace
}  // namespace rongfan
