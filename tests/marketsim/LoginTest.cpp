// The login flow: shops that require login answer their data only to requests
// carrying the session cookie; the login page sets it on every marketplace
// domain and leads back; a session can expire.
#include "Fetcher.h"
#include "TestShops.h"
#include "text/Gbk.h"
#include "text/Text.h"

#include <gtest/gtest.h>

namespace rongfan::marketsim::test {
namespace {

// Two locked shops, one of each async kind, plus one open shop of the first kind that serves as
// the control.
const std::vector<std::string> kShops = ShopArguments({
    "kind=taobao-async,host=locked.taobao.com,items=30,seed=21,login=1",
    "kind=tmall-async,host=locked.tmall.hk,items=30,seed=22,login=1",
    "kind=taobao-async,host=open.taobao.com,items=30,seed=23",
});

// The seven data-carrying addresses of one shop, as AddressesOf builds them from the truth.
struct Addresses {
    std::string search, async, item, counter, detailSkip, rate, rating;
};

// Every address of a shop that carries its data.
Addresses AddressesOf(const Json& truth, const std::string& host) {
    const Json& shop = ShopEntry(truth, host);
    // The item id comes from the first row's link cell (column 7), taken after "id=".
    const std::string id(SplitPiece(shop.at("rows")[0][7].get<std::string>(), "id=", 2));
    const std::string home = shop.at("home");
    const bool taobao = shop.at("kind") == "taobao-async";
    Addresses a;
    a.search = shop.at("search_url");
    // The two kinds order the async query parameters differently, so each address matches its
    // kind's form exactly.
    a.async = taobao ? home + "/i/asynSearch.htm?path=/search.htm&search=y&pageNo=1&mid=w-" +
                           shop.at("shop_number").get<std::string>() + "-0"
                     : home + "/i/asynSearch.htm?mid=w-" + shop.at("shop_number").get<std::string>() +
                           "-0&path=/search.htm&&search=y&pageNo=1";
    a.item = taobao ? "http://item.taobao.com/item.htm?id=" + id : "http://detail.tmall.hk/hk/item.htm?id=" + id;
    // The service addresses have the same form for both kinds; only the item id changes.
    a.counter = "http://count.taobao.com/counter3?keys=ICCP_1_" + id + "&callback=json";
    a.detailSkip = "http://detailskip.taobao.com/json/ifq.htm?id=" + id;
    a.rate = "http://rate.taobao.com/detailCount.do?itemId=" + id + "&callback=jsonp120";
    a.rating = "http://dsr-rate.tmall.com/list_dsr_info.htm?itemId=" + id + "&spuId=1&callback=jsonp160";
    return a;
}

std::vector<std::string> All(const Addresses& a) {
    return {a.search, a.async, a.item, a.counter, a.detailSkip, a.rate, a.rating};
}

// Percent-encodes every byte outside letters, digits, '-', '_', '.' and '~', using upper-case hex.
// For example, ':' is 0x3A; 0x3A>>4 is 3 and 0x3A&15 is 10, giving "%3A". The test expects this
// form in the login redirect's redirectURL.
std::string PercentEncoded(const std::string& text) {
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

// What only a data answer holds, never the login page.
bool LooksLikeData(const std::string& body) {
    // One marker is enough. The list covers search pages, async answers, item pages and the
    // key-value service answers.
    for (const std::string& marker :
         {std::string("?mid=w"), std::string("page-info"), std::string("ui-page-s-len"), RF_GBK("-淘宝网</title>"),
          std::string("-tmall."), std::string("\":"), std::string("quanity")})
        if (ContainsText(body, marker)) return true;
    return false;
}

class Login : public ::testing::Test {
protected:
    // The truth is computed once for the suite and read by every test, while each test starts its
    // own server.
    static void SetUpTestSuite() { s_truth = Expected(kShops); }
    static inline Json s_truth;
};

TEST_F(Login, PagesOfLockedShopsRedirectToTheLoginPageWithoutTheCookie) {
    Marketsim server(kShops);
    ASSERT_TRUE(server.Started());
    Fetcher fetcher(server.Port());
    for (const char* host : {"locked.taobao.com", "locked.tmall.hk"}) {
        for (const std::string& url : All(AddressesOf(s_truth, host))) {
            // Without following, the first answer must be the redirect itself, with the requested
            // URL percent-encoded into the login address.
            const FetchResult moved = fetcher.Get(url);
            EXPECT_EQ(moved.status, 302) << url;
            EXPECT_EQ(moved.Header("Location"),
                      "http://login.taobao.com/member/login.jhtml?redirectURL=" + PercentEncoded(url))
                << url;
            // Following the redirect must end on the login form, not on data.
            const FetchResult followed = fetcher.Get(url, true);
            EXPECT_EQ(followed.status, 200) << url;
            EXPECT_TRUE(ContainsText(followed.body, "name=\"TPL_username\"")) << url;
            EXPECT_TRUE(ContainsText(followed.body, RF_GBK("登 录"))) << url;
            EXPECT_FALSE(LooksLikeData(followed.body)) << url;
        }
    }
    // A shop without login answers the same kinds of address at once.
    for (const std::string& url : All(AddressesOf(s_truth, "open.taobao.com"))) {
        if (url.find("dsr-rate") != std::string::npos) continue;  // a Tmall service; no Taobao item has a rating there
        const FetchResult open = fetcher.Get(url);
        EXPECT_EQ(open.status, 200) << url;
        EXPECT_TRUE(LooksLikeData(open.body)) << url;
    }
}

TEST_F(Login, SubmittingTheFormSetsAnHttpOnlySessionOnEveryDomainAndLeadsBack) {
    Marketsim server(kShops);
    ASSERT_TRUE(server.Started());
    Fetcher browser(server.Port());
    // The cookie engine keeps the cookies set by the login answer for all later requests of this
    // fetcher.
    browser.EnableCookieEngine();
    const Addresses taobao = AddressesOf(s_truth, "locked.taobao.com");
    const FetchResult loginPage = browser.Get(taobao.search, true);
    ASSERT_TRUE(ContainsText(loginPage.body, "name=\"redirectURL\""));
    // Reads the hidden redirectURL field: the text after its value attribute up to the closing
    // quote.
    const std::string redirect(SplitPiece(SplitPiece(loginPage.body, "name=\"redirectURL\" value=\"", 2), "\"", 1));
    // The form posts the hidden field as the browser would: percent-encoded once more.
    std::string encodedRedirect;
    // Only '%' is escaped, turning each %XX of the field into %25XX, so one decoding by the server
    // gives back the field as it stood.
    for (const auto c : std::string_view(redirect))
        encodedRedirect += c == '%' ? std::string("%25") : std::string(1, static_cast<char>(c));
    const FetchResult landed =
        browser.Post("http://login.taobao.com/member/login.jhtml",
                     "TPL_username=%C7%E0%E1%B0&TPL_password=x&redirectURL=" + encodedRedirect, true);
    EXPECT_EQ(landed.status, 200);
    EXPECT_TRUE(ContainsText(landed.body, "?mid=w-")) << "the login leads back to the search page";

    int sessions = 0;
    // Each cookie2 line is the session on one domain. The "#HttpOnly_" prefix marks an HttpOnly
    // cookie, and the dot after it marks a domain cookie.
    for (const std::string& line : browser.Cookies()) {
        if (line.find("\tcookie2\t") == std::string::npos) continue;
        ++sessions;
        EXPECT_TRUE(line.starts_with("#HttpOnly_.")) << line;
    }
    // There must be one session cookie for each domain listed in the truth's session entry.
    EXPECT_EQ(sessions, static_cast<int>(s_truth.at("session").at("domains").size()));

    const Addresses tmall = AddressesOf(s_truth, "locked.tmall.hk");
    // With the cookies kept, every data address of both locked shops now opens, including the ones
    // on domains other than the login page's.
    for (const std::string& url : {taobao.async, taobao.item, taobao.counter, taobao.detailSkip, taobao.rate,
                                   tmall.search, tmall.async, tmall.item, tmall.rating}) {
        const FetchResult answer = browser.Get(url);
        EXPECT_EQ(answer.status, 200) << url;
        EXPECT_TRUE(LooksLikeData(answer.body)) << url;
    }
}

TEST_F(Login, AnEmptyUserNameGetsTheFormAgainAndNoCookie) {
    Marketsim server(kShops);
    ASSERT_TRUE(server.Started());
    Fetcher browser(server.Port());
    browser.EnableCookieEngine();
    // An empty user name is rejected: the form comes back with its prompt, and no cookie is
    // stored.
    const FetchResult again =
        browser.Post("http://login.taobao.com/member/login.jhtml",
                     "TPL_username=&redirectURL=http%3A%2F%2Flocked.taobao.com%2Fsearch.htm", true);
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(ContainsText(again.body, RF_GBK("请输入会员名")));
    EXPECT_TRUE(browser.Cookies().empty());
}

TEST_F(Login, AutoLoginSetsTheCookieOnTheFirstVisit) {
    std::vector<std::string> args = kShops;
    // With --auto-login, the first visit sets the session without the form. Following the search
    // redirect lands on data, and the other locked shop then opens at once.
    args.push_back("--auto-login");
    Marketsim server(args);
    ASSERT_TRUE(server.Started());
    Fetcher browser(server.Port());
    browser.EnableCookieEngine();
    const FetchResult page = browser.Get(AddressesOf(s_truth, "locked.taobao.com").search, true);
    EXPECT_TRUE(ContainsText(page.body, "?mid=w-"));
    const FetchResult item = browser.Get(AddressesOf(s_truth, "locked.tmall.hk").item);
    EXPECT_EQ(item.status, 200);
    EXPECT_TRUE(ContainsText(item.body, "-tmall."));
}

TEST_F(Login, ThePresetSessionOpensLockedShopsAndUnknownSessionsDoNot) {
    Marketsim server(kShops);
    ASSERT_TRUE(server.Started());
    const std::string url = AddressesOf(s_truth, "locked.taobao.com").item;
    // Each case uses a fresh Fetcher, so no cookie carries over. The session is accepted among
    // other cookies, but only under the exact name cookie2. The empty case sends no Cookie header
    // at all.
    struct Case {
        std::string cookie;
        bool opens;
    } cases[] = {
        {"cookie2=" + s_truth.at("session").at("value").get<std::string>(), true},
        {"t=1; cookie2=" + s_truth.at("session").at("value").get<std::string>() + "; _nk_=x", true},
        {"cookie2=00000000000000000000000000000000", false},
        {"xcookie2=" + s_truth.at("session").at("value").get<std::string>(), false},
        {"", false},
    };
    for (const Case& c : cases) {
        Fetcher fetcher(server.Port());
        fetcher.SetCookieHeader(c.cookie);
        EXPECT_EQ(fetcher.Get(url).status, c.opens ? 200 : 302) << c.cookie;
    }
}

TEST_F(Login, ASessionExpiresAfterTheGivenNumberOfRequests) {
    std::vector<std::string> args = kShops;
    // With --login-expires 3, the session serves three locked requests: item, counter and rate
    // answer 200, and the fourth and fifth answer 302.
    args.insert(args.end(), {"--login-expires", "3"});
    Marketsim server(args);
    ASSERT_TRUE(server.Started());
    Fetcher fetcher(server.Port());
    fetcher.SetCookieHeader("cookie2=" + s_truth.at("session").at("value").get<std::string>());
    const Addresses a = AddressesOf(s_truth, "locked.taobao.com");
    // Pages that need no login do not use the session up.
    EXPECT_EQ(fetcher.Get(ShopEntry(s_truth, "open.taobao.com").at("search_url")).status, 200);
    EXPECT_EQ(fetcher.Get(a.item).status, 200);
    EXPECT_EQ(fetcher.Get(a.counter).status, 200);
    EXPECT_EQ(fetcher.Get(a.rate).status, 200);
    EXPECT_EQ(fetcher.Get(a.item).status, 302);
    EXPECT_EQ(fetcher.Get(a.search).status, 302);
}

}  // namespace
}  // namespace rongfan::marketsim::test
