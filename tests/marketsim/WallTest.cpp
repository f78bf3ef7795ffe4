// The walls: each kind goes up on each trigger over search pages, item
// pages and services; each is passed the way the marketplace lets a person
// pass it; the request log names them.
#include "Fetcher.h"
#include "TestShops.h"
#include "text/Gbk.h"
#include "text/Text.h"

#include <gtest/gtest.h>
#include <thread>

namespace rongfan::marketsim::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both shops are passed to every server so that walls can be checked on a second marketplace host
// as well.
const std::string kShop = "kind=taobao-async,host=walled.taobao.com,items=30,seed=71";
const std::string kOther = "kind=tmall-async,host=open.tmall.com,items=10,seed=72";

struct Addresses {
    std::string home, search, item, service;
};

// Builds all four addresses from the first truth row of the walled shop: its item id is the text
// after "id=" in column 7. The service address asks the counter for that id with callback jsonp86,
// which IsWall checks for.
Addresses AddressesOf(const Json& truth) {
    const Json& shop = ShopEntry(truth, "walled.taobao.com");
    const std::string id(SplitPiece(shop.at("rows")[0][7].get<std::string>(), "id=", 2));
    return {shop.at("home").get<std::string>() + "/", shop.at("search_url"), "http://item.taobao.com/item.htm?id=" + id,
            "http://count.taobao.com/counter3?keys=ICCP_1_" + id + "&callback=jsonp86"};
}

std::string Encoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else
            out += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return out;
}

// Whether `answer` to `url` is the wall of kind `kind`.
bool IsWall(const std::string& kind, const std::string& url, const FetchResult& answer) {
    const std::string location = answer.Header("Location");
    if (kind == "login")
        return answer.status == 302 &&
               location == "http://login.taobao.com/member/login.jhtml?redirectURL=" + Encoded(url);
    if (kind == "slider") {
        const std::string host = url.substr(7, url.find('/', 7) - 7);
        return answer.status == 302 && location.starts_with("http://" + host + "/_____tmd_____/punish?x5secdata=");
    }
    if (kind == "sec")
        return answer.status == 302 &&
               location.starts_with("http://sec.taobao.com/query.htm?action=QueryAction&event_submit_do_css=ok&") &&
               ContainsText(location, "&smReturn=" + Encoded(url) + "&");
    // Any other kind counts as rgv587: a 200 answer carrying the marker, and for a JSONP request
    // the marker must also come inside the jsonp86 callback.
    return answer.status == 200 && ContainsText(answer.body, "RGV587_ERROR::SM::") &&
           (url.find("callback=") == std::string::npos || answer.body.starts_with("jsonp86({\"ret\":[\"RGV587_ERROR"));
}

struct TriggerCase {
    const char* trigger;
    int freeRequests;  // requests that pass before the wall can be up
    bool itemOnly;     // the wall covers item pages only
    bool keepsAsking;  // goes on asking until the wall is up
};

class WallKinds : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { s_truth = Expected(ShopArguments({kShop, kOther})); }
    static inline Json s_truth;
};

TEST_P(WallKinds, GoesUpOnEachTriggerOverSearchPagesItemsAndServices) {
    const std::string kind = GetParam();
    const Addresses a = AddressesOf(s_truth);
    // With "after=4" three searches pass and the fourth, the first fetch in the loop below, meets
    // the wall; "rate=5" lets five through and then needs a rush; "on=item.htm" is up from the
    // first request.
    const TriggerCase cases[] = {
        {"after=4", 3, false, false},
        {"rate=5", 5, false, true},
        {"on=item.htm", 0, true, false},
    };
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(kind + ":" + c.trigger);
        std::vector<std::string> args = ShopArguments({kShop, kOther});
        // Each trigger gets a fresh server, so request counts and rates start from zero for every
        // case.
        args.insert(args.end(), {"--wall", kind + ":" + c.trigger});
        Marketsim server(args);
        ASSERT_TRUE(server.Started());
        Fetcher fetcher(server.Port());
        // The session a client brought: good until a login wall goes up.
        fetcher.SetCookieHeader("cookie2=" + s_truth.at("session").at("value").get<std::string>());
        for (int i = 0; i < c.freeRequests; ++i)
            EXPECT_EQ(fetcher.Get(a.search).status, 200) << "request " << i + 1;
        if (c.keepsAsking) {
            bool up = false;
            // Bounded at 500 so that a rate wall that never rises fails the test instead of
            // hanging it.
            for (int i = 0; i < 500 && !up; ++i)
                up = IsWall(kind, a.search, fetcher.Get(a.search));
            ASSERT_TRUE(up) << "no wall after 500 requests in a row";
        }
        for (const std::string& url : {a.search, a.item, a.service}) {
            // For an item-only trigger only the item address is covered; otherwise all three are.
            const bool covered = !c.itemOnly || url == a.item;
            const FetchResult answer = fetcher.Get(url);
            EXPECT_EQ(IsWall(kind, url, answer), covered) << url << " " << answer.status << " " << answer.body.size();
            // An uncovered address must answer normally, not just with some other wall.
            if (!covered) {
                EXPECT_EQ(answer.status, 200) << url;
            }
        }
        // Another marketplace host is covered too, a home page by all but the login wall.
        if (!c.itemOnly) {
            EXPECT_EQ(IsWall(kind, "http://open.tmall.com/search.htm?search=y",
                             fetcher.Get("http://open.tmall.com/search.htm?search=y")),
                      true);
            // The home page is the one place that separates the kinds: login leaves it open, every
            // other wall covers it.
            EXPECT_EQ(IsWall(kind, a.home, fetcher.Get(a.home)), kind != "login");
        }
    }
}

// Each instance is named after its kind, so a failure reads as, for example,
// EveryKind/WallKinds.Go…/slider.
INSTANTIATE_TEST_SUITE_P(EveryKind, WallKinds, ::testing::Values("login", "slider", "sec", "rgv587"),
                         [](const auto& param) { return std::string(param.param); });

class Walls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_truth = Expected(ShopArguments({kShop, kOther})); }
    // Appends the extra flags after the two shop setups that s_truth was computed for, so the
    // truth stays valid for every server.
    static std::vector<std::string> With(std::vector<std::string> extra) {
        std::vector<std::string> args = ShopArguments({kShop, kOther});
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    static std::string Session() { return "cookie2=" + s_truth.at("session").at("value").get<std::string>(); }
    static inline Json s_truth;
};

// The value of attribute `name` in the tag holding `marker`, entities undone.
std::string Attribute(const std::string& page, const std::string& marker, const std::string& name) {
    // Piece 2 after the marker and piece 1 before ">" leave the rest of that tag; the value is the
    // text between name=" and the next quote. Only "&amp;" is undone.
    const std::string tag(SplitPiece(SplitPiece(page, marker, 2), ">", 1));
    std::string value(SplitPiece(SplitPiece(tag, name + "=\"", 2), "\"", 1));
    return ReplaceText(value, "&amp;", "&");
}

TEST_F(Walls, SliderPassedThroughItsControlLetsTheSameClientThrough) {
    TempFile log;
    // With after=2 the home page passes and the search page, the second request, is walled, as the
    // log at the end confirms.
    Marketsim server(With({"--wall", "slider:after=2", "--request-log", log.Path()}));
    ASSERT_TRUE(server.Started());
    const Addresses a = AddressesOf(s_truth);
    Fetcher browser(server.Port());
    browser.EnableCookieEngine();
    ASSERT_EQ(browser.Get(a.home).status, 200);
    const FetchResult walled = browser.Get(a.search);
    ASSERT_TRUE(IsWall("slider", a.search, walled));

    const FetchResult punish = browser.Get(walled.Header("Location"));
    EXPECT_EQ(punish.status, 200);
    EXPECT_TRUE(ContainsText(punish.Header("Content-Type"), "GBK"));
    EXPECT_TRUE(ContainsText(punish.body, "<span id=\"nc_1_n1z\" class=\"nc_iconfont btn_slide\">"));
    EXPECT_TRUE(ContainsText(punish.body, RF_GBK("拖动")));
    const std::string control = Attribute(punish.body, "id=\"nc_1_verify\"", "href");
    ASSERT_TRUE(control.starts_with("/_____tmd_____/verify?x5secdata=")) << control;

    // A slide that did not reach the end sets nothing.
    const FetchResult failed =
        browser.Get("http://walled.taobao.com" + ReplaceText(control, "slidedata=ok", "slidedata=no"));
    EXPECT_TRUE(ContainsText(failed.body, "nc_1_n1z"));
    // The cookie engine holds no cookie at all, so neither the home page nor the failed slide set
    // anything.
    EXPECT_TRUE(browser.Cookies().empty());

    // The log below counts the pass, its two hops to the other domains and the search page, so
    // this fetch follows every redirect to its end.
    const FetchResult passed = browser.Get("http://walled.taobao.com" + control, true);
    EXPECT_EQ(passed.status, 200);
    EXPECT_TRUE(ContainsText(passed.body, "?mid=w-")) << "back at the search page";
    int passes = 0;
    // Cookie lines are tab-separated with the domain first and the value last; one x5sec pass is
    // expected per marketplace domain, .taobao.com, .tmall.com and .tmall.hk.
    for (const std::string& line : browser.Cookies())
        if (line.find("\tx5sec\t") != std::string::npos) {
            ++passes;
            EXPECT_TRUE(line.starts_with(".taobao.com") || line.starts_with(".tmall.com") ||
                        line.starts_with(".tmall.hk"))
                << line;
        }
    EXPECT_EQ(passes, 3);
    for (const std::string& url : {a.item, a.service, std::string("http://open.tmall.com/search.htm?search=y")})
        EXPECT_EQ(browser.Get(url).status, 200) << url;
    // The wall stays up for a request without the pass.
    EXPECT_TRUE(IsWall("slider", a.item, Fetcher(server.Port()).Get(a.item)));

    // One log line per request the server answered, in order, each with the wall it met or "none".
    std::vector<std::string> walls;
    for (const Json& line : LogLines(log.Path()))
        walls.push_back(line.at("wall"));
    // Home page, the walled search page, the slider, the failed slide, the pass and its two hops to the
    // other domains, the search page again, three answers with the pass, one without.
    const std::vector<std::string> expected = {"none", "slider", "none", "none", "none", "none",
                                               "none", "none",   "none", "none", "none", "slider"};
    EXPECT_EQ(walls, expected);
}

// Passes the slider the way a person does; the answer the pass leads back to.
FetchResult PassSlider(Fetcher& browser, const FetchResult& walled) {
    const std::string location = walled.Header("Location");
    // The verify link on the punish page is relative, so it is joined to the scheme and host that
    // the wall redirected to.
    const std::string origin = location.substr(0, location.find("/_____tmd_____/"));
    const FetchResult punish = browser.Get(location);
    return browser.Get(origin + Attribute(punish.body, "id=\"nc_1_verify\"", "href"), true);
}

TEST_F(Walls, ARateWallRisesAgainForAClientThatKeepsRushingAndTheOldPassNoLongerOpensIt) {
    Marketsim server(With({"--wall", "slider:rate=5"}));
    ASSERT_TRUE(server.Started());
    const Addresses a = AddressesOf(s_truth);
    Fetcher browser(server.Port());
    browser.EnableCookieEngine();
    // Hammers the item page until the rate wall answers, giving that walled answer, or nothing
    // after 500 tries.
    auto rush = [&] {
        for (int i = 0; i < 500; ++i) {
            FetchResult answer = browser.Get(a.item);
            if (IsWall("slider", a.item, answer)) return std::optional<FetchResult>(answer);
        }
        return std::optional<FetchResult>();
    };
    const auto first = rush();
    ASSERT_TRUE(first);
    EXPECT_EQ(PassSlider(browser, *first).status, 200);
    std::string pass;
    for (const std::string& line : browser.Cookies())
        if (line.find("\tx5sec\t") != std::string::npos) pass = line.substr(line.rfind('\t') + 1);
    ASSERT_FALSE(pass.empty());
    const auto again = rush();
    ASSERT_TRUE(again) << "a client that keeps rushing meets the wall again";
    Fetcher stale(server.Port());
    // A client holding only the old pass is still walled: the wall that rose again no longer
    // accepts it.
    stale.SetCookieHeader("x5sec=" + pass);
    EXPECT_TRUE(IsWall("slider", a.item, stale.Get(a.item)));
    EXPECT_EQ(PassSlider(browser, *again).status, 200);
}

TEST_F(Walls, SecurityCheckPassedThroughItsFormSetsThePass) {
    Marketsim server(With({"--wall", "sec"}));
    ASSERT_TRUE(server.Started());
    const Addresses a = AddressesOf(s_truth);
    Fetcher browser(server.Port());
    browser.EnableCookieEngine();
    const FetchResult walled = browser.Get(a.item);
    ASSERT_TRUE(IsWall("sec", a.item, walled));
    const FetchResult check = browser.Get(walled.Header("Location"));
    EXPECT_EQ(check.status, 200);
    EXPECT_TRUE(ContainsText(check.body, RF_GBK("访问受限")));
    const std::string action = Attribute(check.body, "id=\"J_Form\"", "action");
    ASSERT_EQ(action, "http://sec.taobao.com/query.htm");
    std::string form;
    // Copies the form's four hidden fields into a query string, "?" before the first and "&"
    // before the rest, so the submit carries what the page handed out.
    for (const char* field : {"action", "event_submit_do_unlock", "smApp", "smReturn"})
        form += std::string(form.empty() ? "?" : "&") + field + "=" +
                Attribute(check.body, "name=\"" + std::string(field) + "\"", "value");
    // An empty check code is refused with the error page, and no pass is set.
    EXPECT_TRUE(ContainsText(browser.Get(action + form + "&checkcode=").body, RF_GBK("验证码错误")));
    const FetchResult passed = browser.Get(action + form + "&checkcode=ab12", true);
    EXPECT_EQ(passed.status, 200);
    EXPECT_TRUE(ContainsText(passed.body, "tb-rmb-num")) << "back at the item page";
    EXPECT_EQ(browser.Get(a.service).status, 200);
    EXPECT_EQ(browser.Get("http://open.tmall.com/search.htm?search=y").status, 200);
}

TEST_F(Walls, LoginWallRefusesTheOldSessionUntilANewLogin) {
    // With after=2 the first item fetch passes and the second meets the login wall.
    Marketsim server(With({"--wall", "login:after=2"}));
    ASSERT_TRUE(server.Started());
    const Addresses a = AddressesOf(s_truth);
    Fetcher old(server.Port());
    old.SetCookieHeader(Session());
    EXPECT_EQ(old.Get(a.item).status, 200);
    EXPECT_TRUE(IsWall("login", a.item, old.Get(a.item)));

    Fetcher browser(server.Port());
    browser.EnableCookieEngine();
    // A fresh login posts the walled item as redirectURL, encoded the way the wall encodes it, and
    // lands back on the item page.
    const FetchResult landed = browser.Post("http://login.taobao.com/member/login.jhtml",
                                            "TPL_username=buyer&redirectURL=" + Encoded(a.item), true);
    EXPECT_EQ(landed.status, 200);
    EXPECT_TRUE(ContainsText(landed.body, "tb-rmb-num"));
    for (const std::string& url : {a.search, a.service})
        EXPECT_EQ(browser.Get(url).status, 200) << url;
    // Only the new login's cookies open the pages; the session cookie from s_truth stays refused.
    EXPECT_TRUE(IsWall("login", a.search, old.Get(a.search))) << "the old session stays refused";
}

// Waits for `url` to answer without a wall; the time that took, or nullopt.
template <class Walled>
std::optional<Clock::duration> UntilDown(Fetcher& fetcher, const std::string& url, Walled walled) {
    // Polls every 50 ms for at most 30 s; each poll is a real request, so a rate wall could count
    // it.
    const auto start = Clock::now();
    while (Clock::now() - start < 30s) {
        if (!walled(fetcher.Get(url))) return Clock::now() - start;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

TEST_F(Walls, Rgv587AnswersForItsTimeThenComesDown) {
    // The wall covers only the counter host and stays up for 1 second after it rises.
    Marketsim server(With({"--wall", "rgv587:on=count.taobao.com,for=1"}));
    ASSERT_TRUE(server.Started());
    const Addresses a = AddressesOf(s_truth);
    Fetcher fetcher(server.Port());
    const auto start = Clock::now();
    ASSERT_TRUE(IsWall("rgv587", a.service, fetcher.Get(a.service)));
    EXPECT_EQ(fetcher.Get(a.item).status, 200);
    const auto down =
        UntilDown(fetcher, a.service, [&](const FetchResult& r) { return IsWall("rgv587", a.service, r); });
    ASSERT_TRUE(down);
    // Measured from before the first walled request, so it proves the wall held for at least its
    // for=1 time.
    EXPECT_GE(Clock::now() - start, 1s);
    // Once down the service answers with real counter data keyed by ICCP_1_ and the item id.
    EXPECT_TRUE(ContainsText(fetcher.Get(a.service).body, "\"ICCP_1_"));
}

TEST_F(Walls, AutoPassLiftsEveryWallAndTheOldSessionOpensAgain) {
    for (const char* kind : {"login", "slider"}) {
        SCOPED_TRACE(kind);
        // A wall without a trigger is up from the first request; --auto-pass 1 lifts it after a
        // second as if a person had passed it.
        Marketsim server(With({"--wall", kind, "--auto-pass", "1"}));
        ASSERT_TRUE(server.Started());
        const Addresses a = AddressesOf(s_truth);
        Fetcher fetcher(server.Port());
        fetcher.SetCookieHeader(Session());
        const auto start = Clock::now();
        ASSERT_TRUE(IsWall(kind, a.item, fetcher.Get(a.item)));
        const auto down = UntilDown(fetcher, a.item, [&](const FetchResult& r) { return IsWall(kind, a.item, r); });
        ASSERT_TRUE(down);
        EXPECT_GE(Clock::now() - start, 1s);
        // After the lift the same old session reaches other pages too, not only the one that was
        // walled.
        EXPECT_EQ(fetcher.Get(a.search).status, 200);
    }
}

TEST_F(Walls, AShopsOwnWallCoversOnlyThatShop) {
    // A wall inside a shop setup covers that shop alone; "+" separates the wall's own options,
    // since commas separate the shop's fields.
    const std::vector<std::string> args =
        ShopArguments({kShop + ",wall=slider:after=1", kOther + ",wall=rgv587:on=pageNo=2+for=60"});
    Marketsim server(args);
    ASSERT_TRUE(server.Started());
    const Addresses a = AddressesOf(s_truth);
    Fetcher fetcher(server.Port());
    for (const std::string& url : {a.search, a.item, a.service})
        EXPECT_TRUE(IsWall("slider", url, fetcher.Get(url))) << url;
    // The other shop's first search page stays open; its rgv587 wall is tied to pageNo=2 only.
    EXPECT_EQ(fetcher.Get("http://open.tmall.com/search.htm?search=y").status, 200);
    const std::string second = "http://open.tmall.com/search.htm?search=y&pageNo=2";
    EXPECT_TRUE(IsWall("rgv587", second, fetcher.Get(second)));
}

}  // namespace
}  // namespace rongfan::marketsim::test
