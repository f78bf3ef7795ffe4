// Every shop kind, read the way the program reads it, yields exactly the
// simulator's truth; and each kind's pages carry the markers of its layout.
#include "Fetcher.h"
#include "ProgramReader.h"
#include "TestShops.h"
#include "text/Gbk.h"
#include "text/Text.h"

#include <gtest/gtest.h>
#include <memory>

namespace rongfan::marketsim::test {
namespace {

// name becomes the test's name, host finds the shop in the truth, and setup is its shop
// description.
struct KindCase {
    const char* name;
    const char* host;
    const char* setup;
};

// Item counts leave a partial last page and, for the Taobao layouts, more than two pages.
const KindCase kKinds[] = {
    {"TaobaoAsync", "async.taobao.com", "kind=taobao-async,host=async.taobao.com,items=53,seed=3"},
    {"TaobaoPlainPageNo", "plain.taobao.com", "kind=taobao-plain,host=plain.taobao.com,items=49,seed=4"},
    {"TaobaoPlainPageNum", "pagenum.taobao.com",
     "kind=taobao-plain,host=pagenum.taobao.com,items=30,seed=5,key=pageNum"},
    {"TmallAsync", "mall.tmall.com", "kind=tmall-async,host=mall.tmall.com,items=121,seed=6"},
    {"TmallAsyncHongKong", "global.tmall.hk", "kind=tmall-async,host=global.tmall.hk,items=61,seed=7"},
    {"TmallRenderError", "broken.tmall.com", "kind=tmall-render-error,host=broken.tmall.com,items=125,seed=8"},
    {"TmallRedirect", "moved.tmall.com", "kind=tmall-redirect,host=moved.tmall.com,items=70,seed=9"},
    {"TaobaoPlainEpoch3", "later.taobao.com", "kind=taobao-plain,host=later.taobao.com,items=49,seed=12,epoch=3"},
    {"TmallAsyncEpoch2", "later.tmall.com", "kind=tmall-async,host=later.tmall.com,items=70,seed=13,epoch=2"},
    {"HostileTaobaoAsync", "hostile.taobao.com",
     "kind=taobao-async,host=hostile.taobao.com,items=30,seed=14,hostile=1"},
    {"HostileTaobaoPlain", "hostile-plain.taobao.com",
     "kind=taobao-plain,host=hostile-plain.taobao.com,items=30,seed=15,hostile=1"},
    {"HostileTmallHongKong", "hostile.tmall.hk", "kind=tmall-async,host=hostile.tmall.hk,items=30,seed=16,hostile=1"},
    {"EmptyTaobaoShop", "empty.taobao.com", "kind=taobao-async,host=empty.taobao.com,items=0,seed=10"},
    {"EmptyTmallShop", "empty.tmall.com", "kind=tmall-async,host=empty.tmall.com,items=0,seed=11"},
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.name;
}

// All fourteen shops are served by one server, so every test in the suite talks to the same port.
std::vector<std::string> AllShops() {
    std::vector<std::string> setups;
    for (const KindCase& k : kKinds)
        setups.push_back(k.setup);
    return ShopArguments(setups);
}

class ShopKinds : public ::testing::Test {
protected:
    // The truth and the server are built once before the suite's first test and dropped after its
    // last, so every test reaches the same running server.
    static void SetUpTestSuite() {
        s_truth = Expected(AllShops());
        s_server = std::make_unique<Marketsim>(AllShops());
    }
    static void TearDownTestSuite() { s_server.reset(); }

    // Makes a new Fetcher for each request and returns only the body.
    std::string Get(const std::string& url) { return Fetcher(s_server->Port()).Get(url).body; }
    // The shop number fills the mid=w-<number>-0 widget parameter in async search addresses.
    static std::string Number(const char* host) { return ShopEntry(s_truth, host).at("shop_number"); }

    static inline Json s_truth;
    static inline std::unique_ptr<Marketsim> s_server;
};

class ShopKindTruth : public ShopKinds, public ::testing::WithParamInterface<KindCase> {};

// Every row must match the truth in all 9 cells, and the row count must equal the shop's items.
// This covers partial last pages and the two empty shops.
TEST_P(ShopKindTruth, ProgramReadsExactlyTheExpectedRows) {
    ASSERT_TRUE(s_server->Started());
    const Json& shop = ShopEntry(s_truth, GetParam().host);
    Fetcher fetcher(s_server->Port());
    ProgramReader reader(fetcher);
    const std::vector<Row> rows = reader.Search(shop.at("home"));
    const Json& expected = shop.at("rows");
    ASSERT_EQ(rows.size(), expected.size());
    // Also checks that the truth itself lists every item, so a shortened truth cannot make the
    // row-count check pass.
    ASSERT_EQ(expected.size(), shop.at("items").get<std::size_t>());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t c = 0; c < 9; ++c)
            EXPECT_EQ(rows[i][c], expected[i][c].get<std::string>()) << "row " << i << " cell " << c;
    EXPECT_EQ(reader.ReportTitle(shop.at("home")), shop.at("report_title").get<std::string>());
}

// The truth of a hostile shop holds every hostile piece in its titles and a name that is dangerous as a file name.
TEST_F(ShopKinds, HostileShopsCarryMarkupInTitlesAndName) {
    // '-' must be absent because the home page title sets the name off with '-', as the title
    // check further down shows.
    for (const char* host : {"hostile.taobao.com", "hostile-plain.taobao.com", "hostile.tmall.hk"}) {
        const Json& shop = ShopEntry(s_truth, host);
        EXPECT_TRUE(shop.at("hostile").get<bool>());
        const std::string name = shop.at("report_title");
        for (const char* piece : {"/", "..", "<", "&", "\""})
            EXPECT_NE(name.find(piece), std::string::npos) << host << " " << piece;
        EXPECT_EQ(name.find('-'), std::string::npos) << host;
        std::string titles;
        for (const Json& row : shop.at("rows"))
            titles += row[1].get<std::string>() + "\n";
        for (const char* piece :
             {"<script>alert(1)</script>", "&amp;", "\"", "'", "</td>", "<img src=x onerror=alert(1)>"})
            EXPECT_NE(titles.find(piece), std::string::npos) << host << " " << piece;
    }
}

// Names each instance after the case's name, so a failure reads as
// EveryKind/ShopKindTruth.TmallRedirect, for example.
INSTANTIATE_TEST_SUITE_P(EveryKind, ShopKindTruth, ::testing::ValuesIn(kKinds),
                         [](const auto& param) { return std::string(param.param.name); });

// The Taobao async answer is JSONP that wraps the listing markup in a quoted string. Every '"'
// inside it must follow a backslash.
TEST_F(ShopKinds, TaobaoAsyncAnswersAreJsonpWithEveryQuoteEscaped) {
    const std::string number = Number("async.taobao.com");
    EXPECT_TRUE(
        ContainsText(Get("http://async.taobao.com/search.htm?orderType=hotsell_desc"), "?mid=w-" + number + "-0&"));
    const std::string answer =
        Get("http://async.taobao.com/i/asynSearch.htm?path=/search.htm&search=y&pageNo=2&mid=w-" + number + "-0");
    ASSERT_TRUE(answer.starts_with("jsonp")) << answer.substr(0, 40);
    // The piece after `("`, minus the closing `")`, is the escaped markup whose quotes are
    // checked.
    const std::string inner(SplitPiece(answer, "(\"", 2));
    ASSERT_TRUE(inner.ends_with("\")"));
    const std::string_view markup(inner.data(), inner.size() - 2);
    for (std::size_t i = markup.find('"'); i != std::string_view::npos; i = markup.find('"', i + 1))
        ASSERT_EQ(markup[i - 1], '\\') << "unescaped quote at " << i;
    // This 53-item shop has 3 pages, so page 2's counter reads 2/3, with its quote escaped.
    EXPECT_TRUE(ContainsText(answer, "page-info\\\">2/3</span>"));
    // The items stand between the two "next page" links; nothing of the shop's follows the second.
    EXPECT_EQ(SplitText(answer, RF_GBK(">下一页</a>")).Count(), 3);
}

// A widget number of 1 belongs to none of these shops, so each answer reports 0/0 and the text
// after comboHd holds no item link.
TEST_F(ShopKinds, AsyncSearchOfAnotherWidgetListsNothing) {
    for (const std::string url :
         {"http://async.taobao.com/i/asynSearch.htm?path=/search.htm&search=y&pageNo=1&mid=w-1-0",
          "http://mall.tmall.com/i/asynSearch.htm?mid=w-1-0&path=/search.htm&&search=y&pageNo=1"}) {
        const std::string answer = Get(url);
        EXPECT_TRUE(ContainsText(answer, "0/0")) << url;
        EXPECT_FALSE(ContainsText(SplitPiece(answer, "comboHd", 1), "item.htm?id=")) << url;
    }
}

// Plain shops page by a query key rather than an async widget. Both pages must name their own key,
// never the other one, and never a mid= widget.
TEST_F(ShopKinds, PlainShopsNameTheirPageKeyAndNoSearchWidget) {
    struct Case {
        const char* page1;
        const char* page2;
        const char* key;
        const char* otherKey;
    } cases[] = {
        {"http://plain.taobao.com/search.htm?orderType=hotsell_desc",
         "http://plain.taobao.com/search.htm?orderType=hotsell_desc&pageNo=2", "pageNo=", "pageNum"},
        {"http://pagenum.taobao.com/search.htm?orderType=hotsell_desc",
         "http://pagenum.taobao.com/search.htm?orderType=hotsell_desc&pageNum=2", "pageNum=", "pageNo"},
    };
    for (const Case& c : cases) {
        for (const char* url : {c.page1, c.page2}) {
            const std::string page = Get(url);
            EXPECT_TRUE(ContainsText(page, "page-info\">")) << url;
            EXPECT_FALSE(ContainsText(page, "?mid=w")) << url;
            EXPECT_TRUE(ContainsText(page, c.key)) << url;
            EXPECT_FALSE(ContainsText(page, c.otherKey)) << url;
        }
        EXPECT_TRUE(ContainsText(Get(c.page2), "page-info\">2/")) << c.page2;
    }
    // A shop that counts with pageNum ignores pageNo and shows its first page again.
    EXPECT_TRUE(
        ContainsText(Get("http://pagenum.taobao.com/search.htm?orderType=hotsell_desc&pageNo=2"), "page-info\">1/2<"));
}

// On Tmall pages the counter sits in ui-page-s-len. The items between it and the first "previous
// page" link must use the item host matching the shop's domain, with /hk for tmall.hk.
TEST_F(ShopKinds, TmallAnswersCountPagesAndLinkThroughTheirItemHost) {
    struct Case {
        const char* host;
        const char* itemMarker;
    } cases[] = {{"mall.tmall.com", "//detail.tmall.com/item.htm?id="},
                 {"global.tmall.hk", "//detail.tmall.hk/hk/item.htm?id="}};
    for (const Case& c : cases) {
        const std::string answer = Get(std::string("http://") + c.host + "/i/asynSearch.htm?mid=w-" + Number(c.host) +
                                       "-0&path=/search.htm&&search=y&pageNo=2");
        EXPECT_TRUE(ContainsText(answer, "ui-page-s-len\\\">2/")) << c.host;
        // The region runs from the counter to the first "previous page" link and holds the items.
        const std::string_view region = SplitPiece(SplitPiece(answer, "ui-page-s-len", 2), RF_GBK("上一页</a>"), 1);
        EXPECT_TRUE(ContainsText(region, c.itemMarker)) << c.host;
    }
}

// The async search of a render-error shop answers only the text "default render error". Its plain
// search pages still carry the widget number and a counter. Its 125 items make 3 pages, so
// pageNo=3 reads 3/3.
TEST_F(ShopKinds, RenderErrorShopFallsBackToPagesWithTheQuotedCounter) {
    const std::string number = Number("broken.tmall.com");
    EXPECT_EQ(
        Get("http://broken.tmall.com/i/asynSearch.htm?mid=w-" + number + "-0&path=/search.htm&&search=y&pageNo=1"),
        "default render error");
    EXPECT_TRUE(ContainsText(Get("http://broken.tmall.com/search.htm?search=y"), "?mid=w-" + number + "-0"));
    EXPECT_TRUE(ContainsText(Get("http://broken.tmall.com/search.htm?search=y&pageNo=3"), "ui-page-s-len\">3/3<"));
}

// The search page sends the browser to redirect_url by script and still names its widget, but has
// no counter. The target shows 1/2 for 70 items, and the shop's async search fails like the
// render-error kind.
TEST_F(ShopKinds, RedirectShopSendsItsSearchPageToTheTarget) {
    const Json& shop = ShopEntry(s_truth, "moved.tmall.com");
    const std::string page = Get("http://moved.tmall.com/search.htm?search=y");
    EXPECT_TRUE(ContainsText(page, "window.location.href='" + shop.at("redirect_url").get<std::string>() + "'"));
    EXPECT_TRUE(ContainsText(page, "?mid=w-" + shop.at("shop_number").get<std::string>() + "-0"));
    EXPECT_FALSE(ContainsText(page, "ui-page-s-len"));
    EXPECT_TRUE(ContainsText(Get(shop.at("redirect_url")), "ui-page-s-len\">1/2<"));
    EXPECT_EQ(Get("http://moved.tmall.com/i/asynSearch.htm?mid=w-" + shop.at("shop_number").get<std::string>() +
                  "-0&path=/search.htm&&search=y&pageNo=1"),
              "default render error");
}

TEST_F(ShopKinds, PagesAreGbkAndItemPagesHaveTheSizeOfRealOnes) {
    const Json& taobao = ShopEntry(s_truth, "async.taobao.com");
    const Json& tmall = ShopEntry(s_truth, "global.tmall.hk");
    const std::string home = Get(taobao.at("home"));
    EXPECT_TRUE(ContainsText(home, "charset=\"gbk\""));
    // The home page title must hold the shop's report title, converted to GBK, between the
    // home-page prefix and a '-'.
    EXPECT_TRUE(ContainsText(home, RF_GBK("首页-") + Utf8ToGbk(taobao.at("report_title").get<std::string>()) + "-"));
    for (const std::string& url : {taobao.at("rows")[0][7].get<std::string>(),
                                   "http://detail.tmall.hk/hk/item.htm?id=" +
                                       std::string(SplitPiece(tmall.at("rows")[0][7].get<std::string>(), "id=", 2))}) {
        std::string address = url;
        // Item addresses may use https, but the server is reached over plain http, so the scheme
        // is rewritten.
        if (address.starts_with("https://")) address = "http://" + address.substr(8);
        const std::string page = Get(address);
        // Item pages must weigh between 40 KiB and 100 KiB.
        EXPECT_GT(page.size(), 40u * 1024) << url;
        EXPECT_LT(page.size(), 100u * 1024) << url;
        EXPECT_TRUE(ContainsText(page, "charset=\"gbk\"")) << url;
    }
}

}  // namespace
}  // namespace rongfan::marketsim::test

namespace rongfan::marketsim::test {
namespace {

// Shops whose pages changed: the program must find nothing it reads, while a
// person (or a newer reader) still finds the shop's items.
TEST(ChangedLayouts, PagesHoldTheItemsButNoneOfTheMarkersTheProgramReads) {
    // The changed layout keeps the listing and changes the item pages. The changed-listing layout
    // changes the listing links themselves.
    const std::vector<std::string> args = ShopArguments({
        "kind=taobao-async,host=newitems.taobao.com,items=30,seed=81,layout=changed",
        "kind=tmall-async,host=newitems.tmall.com,items=30,seed=82,layout=changed",
        "kind=taobao-async,host=newlist.taobao.com,items=30,seed=83,layout=changed-listing",
        "kind=taobao-plain,host=newplain.taobao.com,items=30,seed=84,layout=changed-listing",
        "kind=tmall-async,host=newlist.tmall.com,items=70,seed=85,layout=changed-listing",
    });
    const Json truth = Expected(args);
    Marketsim server(args);
    ASSERT_TRUE(server.Started());
    Fetcher fetcher(server.Port());
    // These are the markers the harvesters look for on item pages. A changed item page must hold
    // none of them, though it still holds its item's title.
    const std::string markers[] = {RF_GBK("-淘宝网</title>"),
                                   "-tmall.",
                                   "tb-rmb-num",
                                   "defaultItemPrice",
                                   "ICCP_1_",
                                   "detailskip.taobao.com/json/ifq.htm?",
                                   "rateCounterApi",
                                   "spuId",
                                   "tb-pic tb-s50",
                                   "J_UlThumb"};
    for (const char* host : {"newitems.taobao.com", "newitems.tmall.com"}) {
        SCOPED_TRACE(host);
        const Json& shop = ShopEntry(truth, host);
        EXPECT_EQ(shop.at("layout"), "changed");
        const Json& row = shop.at("rows")[3];
        std::string address = row[7];
        if (std::string(host).ends_with("tmall.com"))
            address = "http://detail.tmall.com/item.htm?id=" + std::string(SplitPiece(address, "id=", 2));
        else
            address.replace(0, 8, "http://");
        const std::string page = fetcher.Get(address).body;
        EXPECT_GT(page.size(), 40u * 1024);
        EXPECT_TRUE(ContainsText(page, "<title>" + Utf8ToGbk(row[1].get<std::string>())));
        for (const std::string& marker : markers)
            EXPECT_FALSE(ContainsText(page, marker)) << marker;
        // The listing is as ever: the walk finds every item, the harvest finds nothing on its pages.
        ProgramReader reader(fetcher);
        const std::vector<Row> rows = reader.Search(shop.at("home"));
        ASSERT_EQ(rows.size(), shop.at("rows").size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Only cell 7, the item address, survives the harvest. Cells 1 to 6 and 8 must stay
            // empty.
            EXPECT_EQ(rows[i][7], shop.at("rows")[i][7].get<std::string>());
            for (std::size_t c : {1u, 2u, 3u, 4u, 5u, 6u, 8u})
                EXPECT_EQ(rows[i][c], "") << "row " << i << " cell " << c;
        }
    }
    for (const char* host : {"newlist.taobao.com", "newplain.taobao.com", "newlist.tmall.com"}) {
        SCOPED_TRACE(host);
        const Json& shop = ShopEntry(truth, host);
        EXPECT_EQ(shop.at("layout"), "changed-listing");
        ProgramReader reader(fetcher);
        // A changed listing must yield no row at all.
        EXPECT_TRUE(reader.Search(shop.at("home")).empty());
        // The items are there, under links of the newer form that answer with the item page.
        const bool taobao = std::string(host).ends_with("taobao.com");
        std::string listing = fetcher.Get(shop.at("search_url")).body;
        // For the async kinds the items are in the async answer to the widget, not on the search
        // page, so that answer is fetched instead.
        if (shop.at("kind") == "taobao-async" || shop.at("kind") == "tmall-async")
            listing = fetcher
                          .Get(shop.at("home").get<std::string>() + "/i/asynSearch.htm?mid=w-" +
                               shop.at("shop_number").get<std::string>() + "-0&path=/search.htm&search=y&pageNo=1")
                          .body;
        EXPECT_FALSE(ContainsText(listing, "item.htm?id=")) << "no link of the form the walkers read";
        const std::string id(SplitPiece(shop.at("rows")[0][7].get<std::string>(), "id=", 2));
        // Newer-form links end in item/<id>.htm on the item host, and fetching one must return the
        // page titled with that item's title.
        const std::string link = (taobao ? "item.taobao.com/item/" : "detail.tmall.com/item/") + id + ".htm";
        EXPECT_TRUE(ContainsText(listing, "//" + link));
        const std::string page = fetcher.Get("http://" + link).body;
        EXPECT_TRUE(ContainsText(page, "<title>" + Utf8ToGbk(shop.at("rows")[0][1].get<std::string>())));
    }
}

}  // namespace
}  // namespace rongfan::marketsim::test
