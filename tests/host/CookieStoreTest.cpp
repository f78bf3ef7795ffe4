// The process-wide cookie store: which cookies apply to which address, how
// Set-Cookie lines become cookies, replacement and deletion, cookies.txt.
#include "host/CookieStore.h"
#include "host/CookieJar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace rongfan {
namespace {

// Builds the tm fields as calendar values, with the year counted from 1900 and the month from 0,
// and converts them with timegm, which reads them as UTC rather than local time. So utc(2100, 6,
// 9, 10, 18, 14) gives the same second as the GMT Expires strings used below.
std::int64_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&t));
}

// Current time in whole seconds since the epoch, the same unit the store uses for Cookie::expires.
std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Flattens every field the tests care about into one string, so one EXPECT_EQ compares a whole
// cookie and its failure message shows what differs. "sub" or "host" shows includeSubdomains, and
// exp=0 is what cookies given no expiry show.
std::string describe(const Cookie &c) {
    std::ostringstream out;
    out << c.domain << (c.includeSubdomains ? " sub " : " host ") << c.path << (c.secure ? " secure" : "")
        << (c.httpOnly ? " httponly" : "") << " exp=" << c.expires << " " << c.name << "=" << c.value;
    return out.str();
}

// Sorted so that comparisons do not depend on the order in which All() returns cookies.
std::vector<std::string> describeAll(const std::vector<Cookie> &cookies) {
    std::vector<std::string> out;
    out.reserve(cookies.size());
    for (const Cookie &c : cookies)
        out.push_back(describe(c));
    std::sort(out.begin(), out.end());
    return out;
}

// Gives each test its own store and clears it and its listener on both ends, so no cookie or
// callback from one test reaches the next.
class CookieStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        store().Clear();
        store().SetReceivedListener(nullptr);
    }
    void TearDown() override {
        store().SetReceivedListener(nullptr);
        store().Clear();
    }
    CookieStore &store() { return m_store; }
    CookieStore m_store;
};

// A cookie domain with a leading dot matches subdomains even when the flag is false. Without the
// dot, the flag decides. Matching ignores case and needs a dot boundary. IP addresses match only
// themselves, and an empty or lone-dot cookie domain, or an empty host, matches nothing.
TEST(CookieMatching, DomainMatchesItselfAndSubdomainsOnlyWhenAllowed) {
    struct Case {
        const char *cookieDomain;
        bool includeSubdomains;
        const char *host;
        bool expected;
    };
    const Case cases[] = {
        {".taobao.com", true, "shop.taobao.com", true},
        {".taobao.com", true, "taobao.com", true},
        {".taobao.com", true, "a.b.taobao.com", true},
        {".taobao.com", false, "shop.taobao.com", true}, // the dot alone says subdomains
        {"taobao.com", true, "shop.taobao.com", true},
        {"taobao.com", false, "shop.taobao.com", false}, // host-only
        {"taobao.com", false, "taobao.com", true},
        {".taobao.com", true, "nottaobao.com", false}, // a suffix, but not at a dot
        {".taobao.com", true, "taobao.com.evil.example", false},
        {"item.taobao.com", false, "taobao.com", false},
        {".item.taobao.com", true, "taobao.com", false},
        {".TaoBao.COM", true, "Shop.TAOBAO.com", true},
        {"127.0.0.1", false, "127.0.0.1", true},
        {".0.0.1", true, "127.0.0.1", false}, // addresses have no subdomains
        {"", true, "taobao.com", false},
        {".", true, "taobao.com", false},
        {".taobao.com", true, "", false},
    };
    // Each case is reported with its inputs so a failing row can be found in the table.
    for (const Case &c : cases)
        EXPECT_EQ(CookieDomainMatches(c.cookieDomain, c.includeSubdomains, c.host), c.expected)
            << c.cookieDomain << (c.includeSubdomains ? " (sub) " : " ") << "vs " << c.host;
}

// A cookie path matches when it is a prefix of the request path and either equals it, ends in '/',
// or is followed there by '/'. For example, "/shop" against "/shopping" is a prefix, but the next
// character is 'p', so it does not match.
TEST(CookieMatching, PathMatchesAtSlashBoundaries) {
    struct Case {
        const char *cookiePath;
        const char *requestPath;
        bool expected;
    };
    const Case cases[] = {
        {"/", "/", true},
        {"/", "/search.htm", true},
        {"/", "", true},
        {"/shop", "/shop", true},
        {"/shop", "/shop/item.htm", true},
        {"/shop", "/shopping", false},
        {"/shop/", "/shop/item.htm", true},
        {"/shop/", "/shop", false},
        {"/shop/item", "/shop", false},
        {"/Shop", "/shop", false}, // paths are case-sensitive
        {"/a/b", "/a/b/c/d", true},
        {"/a/b", "/a/bc/d", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CookiePathMatches(c.cookiePath, c.requestPath), c.expected)
            << c.cookiePath << " vs " << c.requestPath;
}

// Each row stores one Set-Cookie line for a host and request path and checks the single resulting
// cookie. With no Path, the default is the request path up to its last slash: "/dir/page.htm"
// gives "/dir", "/search.htm" gives "/". A Domain attribute is lowercased, gets a leading dot, and
// must domain-match the host and not be a public suffix. Hosts with a leading or trailing dot, an
// empty label, or that are themselves public suffixes store nothing.
TEST_F(CookieStoreTest, SetCookieLinesBecomeCookies) {
    const std::int64_t in2100 = utc(2100, 6, 9, 10, 18, 14);
    struct Case {
        const char *host;
        const char *requestPath;
        std::string line;
        std::optional<Cookie> expected; // nullopt: rejected
    };
    // Builds the expected cookie, setting includeSubdomains from a leading dot just as the store
    // does for Domain cookies.
    const auto cookie = [](std::string domain, std::string path, std::string name, std::string value) {
        Cookie c;
        c.domain = std::move(domain);
        c.includeSubdomains = c.domain.front() == '.';
        c.path = std::move(path);
        c.name = std::move(name);
        c.value = std::move(value);
        return c;
    };
    // Takes the cookie by value, applies the change and returns the copy, so a table row can set
    // secure, httpOnly or expires inline.
    const auto with = [](Cookie c, auto change) {
        change(c);
        return c;
    };
    const std::vector<Case> cases = {
        {"shop.taobao.com", "/search.htm", "a=1", cookie("shop.taobao.com", "/", "a", "1")},
        {"shop.taobao.com", "/dir/page.htm", "a=1", cookie("shop.taobao.com", "/dir", "a", "1")},
        {"shop.taobao.com", "/dir/sub/", "a=1", cookie("shop.taobao.com", "/dir/sub", "a", "1")},
        {"Shop.TaoBao.com", "/", "a=1", cookie("shop.taobao.com", "/", "a", "1")},
        {"shop.taobao.com", "/", "a=1; Domain=.taobao.com; Path=/x; Secure; HttpOnly",
         with(cookie(".taobao.com", "/x", "a", "1"), [](Cookie &c) { c.secure = c.httpOnly = true; })},
        {"shop.taobao.com", "/", "a=1; domain=TAOBAO.COM; path=/", cookie(".taobao.com", "/", "a", "1")},
        {"shop.taobao.com", "/", "a=1; Domain=shop.taobao.com", cookie(".shop.taobao.com", "/", "a", "1")},
        {"shop.taobao.com", "/", "a=1; Domain=", cookie("shop.taobao.com", "/", "a", "1")},
        {"shop.taobao.com", "/", "a=1; Domain=tmall.com", std::nullopt},
        {"shop.taobao.com", "/", "a=1; Domain=com", std::nullopt},
        {"shop.taobao.com", "/", "a=1; Domain=hop.taobao.com", std::nullopt},
        {"taobao.com", "/", "a=1; Domain=shop.taobao.com", std::nullopt},
        {"127.0.0.1", "/", "a=1; Domain=127.0.0.1", cookie("127.0.0.1", "/", "a", "1")},
        {"127.0.0.1", "/", "a=1; Domain=0.0.1", std::nullopt},
        {"h.example", "/a/b", "a=1; Path=relative", cookie("h.example", "/a", "a", "1")},
        {"h.example", "/", " name = spaced value ;Path=/", cookie("h.example", "/", "name", "spaced value")},
        {"h.example", "/", "Set-Cookie: x=y", cookie("h.example", "/", "x", "y")},
        {"h.example", "/", "tok=a=b=c", cookie("h.example", "/", "tok", "a=b=c")},
        {"h.example", "/", "empty=", cookie("h.example", "/", "empty", "")},
        {"h.example", "/", "q=\"quoted\"", cookie("h.example", "/", "q", "\"quoted\"")},
        {"h.example", "/", "novalue", std::nullopt},
        {"h.example", "/", "=v", std::nullopt},
        {"h.example", "/", "", std::nullopt},
        {"h.example", "/", "bad=a\x01b", std::nullopt},
        {"h.example", "/", "a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT",
         with(cookie("h.example", "/", "a", "1"), [&](Cookie &c) { c.expires = in2100; })},
        {"h.example", "/", "a=1; expires=Wednesday, 09-Jun-2100 10:18:14 GMT",
         with(cookie("h.example", "/", "a", "1"), [&](Cookie &c) { c.expires = in2100; })},
        {"h.example", "/", "a=1; Expires=not a date", cookie("h.example", "/", "a", "1")},
        {"h.example", "/", "a=1; Max-Age=soon", cookie("h.example", "/", "a", "1")},
        // Hosts that are no site's own name set nothing, whatever they ask.
        {".com", "/", "cookie2=FIXATED", std::nullopt},
        {"com", "/", "cookie2=FIXATED", std::nullopt},
        {"COM.CN", "/", "a=1", std::nullopt},
        {"github.io", "/", "a=1", std::nullopt},
        {".taobao.com", "/", "a=1", std::nullopt},
        {"x..taobao.com", "/", "a=1", std::nullopt},
        {"shop.taobao.com.", "/", "a=1", std::nullopt},
        {"", "/", "a=1", std::nullopt},
        // Nor may a site name a public suffix as its domain.
        {"shop.com.cn", "/", "a=1; Domain=com.cn", std::nullopt},
        {"me.github.io", "/", "a=1; Domain=github.io", std::nullopt},
        {"me.github.io", "/", "a=1; Domain=me.github.io", cookie(".me.github.io", "/", "a", "1")},
        {"localhost", "/", "a=1", cookie("localhost", "/", "a", "1")},
        {"localhost", "/", "a=1; Domain=localhost", cookie("localhost", "/", "a", "1")},
    };
    // The store is cleared per row so All() holds only what this row's line produced.
    for (const Case &c : cases) {
        store().Clear();
        store().StoreFromResponse(c.host, c.requestPath, c.line);
        const auto all = store().All();
        if (!c.expected) {
            // gtest streams the message only when the expectation fails, that is when all is
            // non-empty, so front() always has an element here.
            EXPECT_TRUE(all.empty()) << c.line << " was stored as " << describe(all.front());
            continue;
        }
        // ASSERT rather than EXPECT: on a wrong count it returns from the test before front() is
        // read, ending the remaining rows too.
        ASSERT_EQ(all.size(), 1u) << c.line;
        EXPECT_EQ(describe(all.front()), describe(*c.expected)) << c.line;
    }
}

// The time is read before and after the call so the check holds even if the clock ticks in
// between. Max-Age=3600 must give now+3600 and override the year-2100 Expires on the same line.
TEST_F(CookieStoreTest, MaxAgeCountsFromNowAndWinsOverExpires) {
    const std::int64_t before = now();
    store().StoreFromResponse("h.example", "/", "a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Max-Age=3600");
    const std::int64_t after = now();
    const auto all = store().All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_GE(all[0].expires, before + 3600);
    EXPECT_LE(all[0].expires, after + 3600);
}

// Each row starts from one host-only cookie a=old at "/" and applies one more line. A cookie is
// replaced when domain, host-only flag, path and name agree. Max-Age of zero or less, or an
// Expires in the past, deletes it. A different path, name or Domain adds a second cookie. In
// sorted output ".h.example" comes before "h.example".
TEST_F(CookieStoreTest, ResponsesReplaceAndDeleteStoredCookies) {
    struct Case {
        std::string line;
        std::vector<std::string> expected; // described, sorted
    };
    // What describe gives for the starting cookie; the ASSERT checks it before every row.
    const std::string original = "h.example host / exp=0 a=old";
    const std::vector<Case> cases = {
        {"a=new", {"h.example host / exp=0 a=new"}},
        {"a=gone; Max-Age=0", {}},
        {"a=gone; Max-Age=-5", {}},
        {"a=gone; Expires=Thu, 01 Jan 1970 00:00:00 GMT", {}},
        {"a=gone; Expires=Sun, 06 Nov 1994 08:49:37 GMT", {}},
        {"a=other; Path=/sub", {"h.example host / exp=0 a=old", "h.example host /sub exp=0 a=other"}},
        {"b=2", {"h.example host / exp=0 a=old", "h.example host / exp=0 b=2"}},
        // Host-only and domain cookies of one name live side by side, as in the browser.
        {"a=wide; Domain=h.example", {".h.example sub / exp=0 a=wide", "h.example host / exp=0 a=old"}},
        {"a=gone; Domain=h.example; Max-Age=0", {"h.example host / exp=0 a=old"}},
    };
    for (const Case &c : cases) {
        store().Clear();
        store().StoreFromResponse("h.example", "/", "a=old");
        ASSERT_EQ(describeAll(store().All()), std::vector<std::string>{original});
        store().StoreFromResponse("h.example", "/", c.line);
        EXPECT_EQ(describeAll(store().All()), c.expected) << c.line;
    }
}

// Add lowercases the domain and collapses leading dots to one. A dot implies includeSubdomains,
// and includeSubdomains without a dot gains one. An IP address is forced host-only, and an empty
// path becomes "/". Cookies whose name holds '=' or is empty, whose value holds ';', CR, LF or
// tab, or whose domain is empty, a lone dot, spaced, a public suffix, or has an empty label or
// trailing dot, are dropped entirely.
TEST_F(CookieStoreTest, AddNormalisesAndRejectsCookiesThatWouldCorruptHeaders) {
    const auto make = [](std::string domain, bool sub, std::string path, std::string name, std::string value) {
        Cookie c;
        c.domain = std::move(domain);
        c.includeSubdomains = sub;
        c.path = std::move(path);
        c.name = std::move(name);
        c.value = std::move(value);
        return c;
    };
    struct Case {
        Cookie given;
        std::optional<std::string> stored; // described; nullopt: ignored
    };
    const std::vector<Case> cases = {
        {make("TaoBao.COM", true, "/", "a", "1"), ".taobao.com sub / exp=0 a=1"},
        {make(".taobao.com", false, "/", "a", "1"), ".taobao.com sub / exp=0 a=1"},
        {make("..taobao.com", true, "/", "a", "1"), ".taobao.com sub / exp=0 a=1"},
        {make("item.taobao.com", false, "", "a", "1"), "item.taobao.com host / exp=0 a=1"},
        {make("127.0.0.1", true, "/", "a", "1"), "127.0.0.1 host / exp=0 a=1"},
        {make("h.example", false, "/", "a", "x;injected=1"), std::nullopt},
        {make("h.example", false, "/", "a=b", "1"), std::nullopt},
        {make("h.example", false, "/", "a", "line\r\nX-Evil: 1"), std::nullopt},
        {make("h.example", false, "/", "a", "tab\there"), std::nullopt},
        {make("h.example", false, "/", "", "1"), std::nullopt},
        {make("", false, "/", "a", "1"), std::nullopt},
        {make(".", true, "/", "a", "1"), std::nullopt},
        {make("h example", false, "/", "a", "1"), std::nullopt},
        // From the browser or a cookies file: no cookie for a public suffix or a broken name.
        {make(".com", true, "/", "a", "1"), std::nullopt},
        {make("com", false, "/", "a", "1"), std::nullopt},
        {make(".example", true, "/", "a", "1"), std::nullopt},
        {make("github.io", false, "/", "a", "1"), std::nullopt},
        {make("a..taobao.com", false, "/", "a", "1"), std::nullopt},
        {make("taobao.com.", true, "/", "a", "1"), std::nullopt},
        {make("localhost", false, "/", "a", "1"), "localhost host / exp=0 a=1"},
    };
    // Cleared per row so at most the row's own cookie is present.
    for (const Case &c : cases) {
        store().Clear();
        store().Add(c.given);
        const auto all = store().All();
        if (!c.stored) {
            EXPECT_TRUE(all.empty()) << describe(c.given);
            continue;
        }
        ASSERT_EQ(all.size(), 1u) << describe(c.given);
        EXPECT_EQ(describe(all[0]), *c.stored);
    }
}

TEST_F(CookieStoreTest, AddReplacesRemoveDeletesAndExpiredAddDeletes) {
    // The brace order is domain, includeSubdomains, path, secure, httpOnly, expires, name, value;
    // expires 0 means no expiry. The second Add has the same domain, path and name, so it replaces
    // a=1, while the host-only and the "/x" cookies stay separate.
    store().Add({".taobao.com", true, "/", false, false, 0, "a", "1"});
    store().Add({".taobao.com", true, "/", false, false, 0, "a", "2"});
    store().Add({"taobao.com", false, "/", false, false, 0, "a", "host"});
    store().Add({".taobao.com", true, "/x", false, false, 0, "a", "deeper"});
    EXPECT_EQ(describeAll(store().All()),
              (std::vector<std::string>{".taobao.com sub / exp=0 a=2", ".taobao.com sub /x exp=0 a=deeper",
                                        "taobao.com host / exp=0 a=host"}));

    // Remove matches the domain regardless of case but needs the exact path and name; removing a
    // cookie that is not there changes nothing.
    store().Remove(".TAOBAO.com", "/", "a");
    EXPECT_EQ(describeAll(store().All()),
              (std::vector<std::string>{".taobao.com sub /x exp=0 a=deeper", "taobao.com host / exp=0 a=host"}));
    store().Remove("taobao.com", "/", "a");
    store().Remove(".taobao.com", "/x", "missing");
    EXPECT_EQ(describeAll(store().All()), std::vector<std::string>{".taobao.com sub /x exp=0 a=deeper"});

    // Adding an already expired cookie under an existing key deletes the stored one and stores
    // nothing.
    store().Add({".taobao.com", true, "/x", false, false, now() - 10, "a", "expired"});
    EXPECT_TRUE(store().All().empty());
}

// The header lists matching cookies with the longest path first, then in storage order. For
// "/search/x" over a secure connection, deep (path "/search") comes first, then wide, safe and
// later, all at "/". The secure-only cookie is sent only when secure is true. Malformed hosts get
// an empty header, and a cookie with a future expiry is still sent.
TEST_F(CookieStoreTest, HeaderListsMatchingCookiesMostSpecificPathFirst) {
    store().Add({".taobao.com", true, "/", false, false, 0, "wide", "1"});
    store().Add({"shop.taobao.com", false, "/search", false, false, 0, "deep", "2"});
    store().Add({"shop.taobao.com", false, "/", true, false, 0, "safe", "3"});
    store().Add({"other.taobao.com", false, "/", false, false, 0, "other", "4"});
    store().Add({".tmall.com", true, "/", false, false, 0, "tmall", "5"});
    store().Add({"shop.taobao.com", false, "/", false, false, now() + 3600, "later", "6"});
    struct Case {
        const char *host;
        const char *path;
        bool secure;
        const char *expected;
    };
    const Case cases[] = {
        {"shop.taobao.com", "/search.htm", false, "wide=1; later=6"},
        {"SHOP.TaoBao.com", "/search.htm", false, "wide=1; later=6"},
        {".taobao.com", "/", false, ""},
        {"x..taobao.com", "/", false, ""},
        {"shop.taobao.com", "/search/x", false, "deep=2; wide=1; later=6"},
        {"shop.taobao.com", "/search/x", true, "deep=2; wide=1; safe=3; later=6"},
        {"other.taobao.com", "/", false, "wide=1; other=4"},
        {"taobao.com", "/", false, "wide=1"},
        {"detail.tmall.com", "/item.htm", false, "tmall=5"},
        {"example.com", "/", true, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(store().HeaderFor(c.host, c.path, c.secure), c.expected) << c.host << c.path;
}

// The jar with room for 3 cookies a domain and 5 in all: what a host that sets
// too many pushes out. "Used" is stored or sent, whichever came last.
TEST(CookieJar, LimitsDropTheLeastRecentlyUsedFirst) {
    // A fresh cookie of value "v" whose subdomain flag follows the leading dot; its path is left
    // at the Cookie default.
    const auto cookie = [](const char *domain, const char *name) {
        Cookie c;
        c.domain = domain;
        c.includeSubdomains = domain[0] == '.';
        c.name = name;
        c.value = "v";
        return c;
    };
    struct Step {
        const char *domain; // nullptr: send to `name` as a host instead of storing
        const char *name;
    };
    // In "a cookie sent since is kept", only .a.com/1 matches host x.a.com, so that send makes
    // a.com/2 the least recently used when a fourth a.com cookie arrives. In the last case,
    // sending to a.com refreshes a.com/1, so b.com/1 is the one dropped when f.com's sixth cookie
    // exceeds the total of 5.
    const struct {
        const char *label;
        std::vector<Step> steps;
        std::vector<std::string> kept; // domain/name, sorted
    } cases[] = {
        {"a domain's fourth pushes out its first",
         {{"a.com", "1"}, {"a.com", "2"}, {"a.com", "3"}, {"a.com", "4"}},
         {"a.com/2", "a.com/3", "a.com/4"}},
        {"a cookie sent since is kept",
         {{".a.com", "1"}, {"a.com", "2"}, {"a.com", "3"}, {nullptr, "x.a.com"}, {"a.com", "4"}},
         {".a.com/1", "a.com/3", "a.com/4"}},
        {"host-only and domain cookies share their domain's room",
         {{"a.com", "1"}, {".a.com", "2"}, {"a.com", "3"}, {".a.com", "4"}},
         {".a.com/2", ".a.com/4", "a.com/3"}},
        {"storing one again refreshes it without taking room",
         {{"a.com", "1"}, {"a.com", "2"}, {"a.com", "3"}, {"a.com", "1"}, {"a.com", "1"}, {"a.com", "4"}},
         {"a.com/1", "a.com/3", "a.com/4"}},
        {"other domains are left alone by one domain's flood",
         {{"b.com", "1"}, {"a.com", "1"}, {"a.com", "2"}, {"a.com", "3"}, {"a.com", "4"}, {"a.com", "5"}},
         {"a.com/3", "a.com/4", "a.com/5", "b.com/1"}},
        {"the sixth in all pushes out the least used of all",
         {{"a.com", "1"},
          {"b.com", "1"},
          {"c.com", "1"},
          {"d.com", "1"},
          {"e.com", "1"},
          {nullptr, "a.com"},
          {"f.com", "1"}},
         {"a.com/1", "c.com/1", "d.com/1", "e.com/1", "f.com/1"}},
    };
    // A new jar with a per-domain limit of 3 and a total of 5 for each case, so no case inherits
    // another's usage order.
    for (const auto &c : cases) {
        CookieJar jar(3, 5);
        for (const Step &step : c.steps) {
            // The header text is discarded; the call is made only because sending marks the
            // matching cookies as used.
            if (step.domain == nullptr)
                (void)jar.Header(step.name, "/", false, now());
            else
                jar.Put(cookie(step.domain, step.name), now());
        }
        std::vector<std::string> kept;
        for (const Cookie &k : jar.All(now()))
            kept.push_back(k.domain + "/" + k.name);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.kept) << c.label;
        // Size must agree with what All returns, so eviction leaves no uncounted entries.
        EXPECT_EQ(jar.Size(), c.kept.size()) << c.label;
    }
}

// Thousands of Set-Cookie lines from page-named hosts stay within the limits,
// and the login, sent with every request of the run, is never the least used.
TEST_F(CookieStoreTest, FloodOfCookiesStaysWithinTheBrowsersLimits) {
    // The login lives on the dotted parent domain, so it does not share room with
    // shop1.taobao.com's host-only cookies. After the flood, shop1 keeps PerDomain cookies and the
    // login is the one extra.
    store().Add({".taobao.com", true, "/", false, false, 0, "cookie2", "login"});
    for (int i = 0; i < 2000; ++i)
        store().StoreFromResponse("shop1.taobao.com", "/", "c" + std::to_string(i) + "=x");
    EXPECT_EQ(store().All().size(), CookieLimits::PerDomain + 1);
    // Each round first sends the login to another host, which refreshes it, then floods a new
    // host. The shop1 cookies, stored first and never sent, become the least used as the total
    // limit is reached.
    for (int host = 0; host < 40; ++host) {
        (void)store().HeaderFor("item.taobao.com", "/item.htm", false); // the next item's page
        for (int i = 0; i < 100; ++i)
            store().StoreFromResponse("s" + std::to_string(host) + ".taobao.com", "/", "d" + std::to_string(i) + "=x");
    }
    const auto all = store().All();
    EXPECT_EQ(all.size(), CookieLimits::Total);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Cookie &c) { return c.domain == "shop1.taobao.com"; }),
              0); // its cookies were the least used of all
    // The flooding hosts' cookies are host-only, so item.taobao.com is sent only the login.
    const std::string header = store().HeaderFor("item.taobao.com", "/", false);
    EXPECT_EQ(header, "cookie2=login");
}

// "first=again" replaces the stored first cookie in place, so it still precedes second. deep (path
// "/a/b") comes before mid ("/a"), which comes before the "/" cookies.
TEST_F(CookieStoreTest, HeaderPutsLongerPathsFirstThenOlderCookies) {
    store().StoreFromResponse("h.example", "/", "first=1");
    store().StoreFromResponse("h.example", "/", "second=2");
    store().StoreFromResponse("h.example", "/", "deep=3; Path=/a/b");
    store().StoreFromResponse("h.example", "/", "mid=4; Path=/a");
    store().StoreFromResponse("h.example", "/", "first=again"); // keeps its place
    EXPECT_EQ(store().HeaderFor("h.example", "/a/b/c", false), "deep=3; mid=4; first=again; second=2");
}

// Adds a scratch folder named by process id and test name, so concurrent test processes do not
// share files; it is deleted after the store is cleaned.
class CookieFileTest : public CookieStoreTest {
protected:
    void SetUp() override {
        CookieStoreTest::SetUp();
        m_dir =
            std::filesystem::temp_directory_path() / ("rongfan-cookies-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        std::filesystem::remove_all(m_dir);
        CookieStoreTest::TearDown();
    }
    std::string file(const char *name) const { return (m_dir / name).string(); }
    std::filesystem::path m_dir;
};

// The set covers a value with '=' and '&', an empty value, secure and httpOnly flags, an expiry,
// an IP host and non-ASCII bytes, all of which must survive export and import unchanged.
TEST_F(CookieFileTest, ExportThenImportGivesTheSameCookies) {
    const std::int64_t later = now() + 86400;
    const std::vector<Cookie> cookies = {
        {".taobao.com", true, "/", false, false, 0, "session", "s1"},
        {"shop.taobao.com", false, "/search", false, false, later, "deep", "v=2&x"},
        {".tmall.com", true, "/", true, true, later, "secure_http_only", "3"},
        {"127.0.0.1", false, "/", false, true, 0, "local", ""},
        {"h.example", false, "/", false, false, later, "gbk", "\xB5\xEA\xC6\xCC"},
    };
    for (const Cookie &c : cookies)
        store().Add(c);
    const auto before = describeAll(store().All());
    ASSERT_EQ(before.size(), cookies.size());

    ASSERT_TRUE(store().ExportNetscape(file("cookies.txt")));
    store().Clear();
    // ImportNetscape returns the number of cookies it added.
    EXPECT_EQ(store().ImportNetscape(file("cookies.txt")), static_cast<int>(cookies.size()));
    EXPECT_EQ(describeAll(store().All()), before);
}

// The file mixes CRLF and LF endings and comment lines, including one with seven tab fields. A
// "#HttpOnly_" prefix marks a cookie, not a comment. A six-field line gets an empty value, and
// "false" may be lowercase. An expired line, lines with too few fields, a non-numeric expiry and a
// last line with no newline are also present. Of these, five cookies are imported; the CR is not
// kept in "abc".
TEST_F(CookieFileTest, ImportsWhatCurlAndBrowserExtensionsWrite) {
    const std::int64_t later = now() + 86400;
    const std::string l = std::to_string(later);
    {
        std::ofstream out(file("in.txt"), std::ios::binary);
        out << "# Netscape HTTP Cookie File\r\n"
               "# https://curl.se/docs/http-cookies.html\r\n"
               "\r\n"
               ".taobao.com\tTRUE\t/\tFALSE\t"
            << l
            << "\tcookie2\tabc\r\n"
               "#HttpOnly_.taobao.com\tTRUE\t/\tTRUE\t0\t_tb_token_\txyz\r\n"
               "shop.taobao.com\tFALSE\t/search\tFALSE\t"
            << l
            << "\tempty\t\n"
               "shop.taobao.com\tFALSE\t/\tFALSE\t"
            << l
            << "\tnovaluefield\n"
               "# a comment\tthat\tlooks\tlike\ta\tcookie\tline\n"
               "old.taobao.com\tFALSE\t/\tFALSE\t1000\texpired\tx\n"
               "broken line without tabs\n"
               "too\tfew\tfields\n"
               "bad.taobao.com\tFALSE\t/\tFALSE\tsoon\tbadexpiry\tx\n"
               "last.taobao.com\tfalse\t/\tfalse\t0\tnoeol\tz";
    }
    EXPECT_EQ(store().ImportNetscape(file("in.txt")), 5);
    EXPECT_EQ(describeAll(store().All()), (std::vector<std::string>{
                                              ".taobao.com sub / exp=" + l + " cookie2=abc",
                                              ".taobao.com sub / secure httponly exp=0 _tb_token_=xyz",
                                              "last.taobao.com host / exp=0 noeol=z",
                                              "shop.taobao.com host / exp=" + l + " novaluefield=",
                                              "shop.taobao.com host /search exp=" + l + " empty=",
                                          }));
}

// Fields are domain, subdomain flag, path, secure flag, expiry, name and value, tab-separated and
// ended by "\n". The leading "\n" in the second search shows the plain line starts its own line.
TEST_F(CookieFileTest, ExportMarksHttpOnlyCookiesAsCurlDoes) {
    store().Add({".taobao.com", true, "/", true, true, 0, "tok", "1"});
    store().Add({"shop.taobao.com", false, "/", false, false, 0, "plain", "2"});
    ASSERT_TRUE(store().ExportNetscape(file("out.txt")));
    std::ifstream in(file("out.txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("#HttpOnly_.taobao.com\tTRUE\t/\tTRUE\t0\ttok\t1\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\nshop.taobao.com\tFALSE\t/\tFALSE\t0\tplain\t2\n"), std::string::npos) << text.str();
}

// Import reports -1 and export false when the path is missing or is a folder.
TEST_F(CookieFileTest, UnreadableOrUnwritableFilesFail) {
    EXPECT_EQ(store().ImportNetscape(file("missing.txt")), -1);
    EXPECT_EQ(store().ImportNetscape(m_dir.string()), -1);
    EXPECT_FALSE(store().ExportNetscape(file("no-such-folder/cookies.txt")));
    EXPECT_FALSE(store().ExportNetscape(m_dir.string()));
}

// The listener runs only for cookies accepted from responses: the Domain=tmall.com line is
// rejected and Add is not reported. A deletion is reported with expires=1, a time already past.
// The sizes 1 then 0 show the store is updated before the call, and the nested All() call must not
// block.
TEST_F(CookieStoreTest, ListenerHearsReceivedCookiesOutsideTheLock) {
    std::vector<std::string> heard;
    std::vector<std::size_t> sizesSeen;
    store().SetReceivedListener([&](const Cookie &c) {
        heard.push_back(describe(c));
        // Calling back into the store must not deadlock, and the cookie is already in it.
        sizesSeen.push_back(store().All().size());
    });
    store().StoreFromResponse("shop.taobao.com", "/", "a=1; Domain=taobao.com");
    store().StoreFromResponse("shop.taobao.com", "/", "bad=1; Domain=tmall.com");
    store().StoreFromResponse("shop.taobao.com", "/", "a=1; Domain=taobao.com; Max-Age=0");
    store().Add({"h.example", false, "/", false, false, 0, "fromBrowser", "1"});

    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], ".taobao.com sub / exp=0 a=1");
    EXPECT_EQ(heard[1], ".taobao.com sub / exp=1 a=1"); // tells the browser to delete its copy
    EXPECT_EQ(sizesSeen, (std::vector<std::size_t>{1, 0}));
}

} // namespace
} // namespace rongfan
