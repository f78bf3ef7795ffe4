// A session's fetches against servers inside the test: what it sends, what it
// returns for every kind of answer, redirects, cookies, proxies, its safety
// limits and a stop.
#include "LocalServers.h"
#include "host/CookieStore.h"
#include "host/HttpSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <cstdio>
#include <thread>

namespace rongfan {
namespace {

using test::HttpTestServer;
using test::RawConnection;
using test::RawServer;
using test::ScopedProxyEnv;

std::string headerValue(const std::string &head, const std::string &name) {
    // Header names compare without case; the first occurrence counts.
    std::string lowerHead = head;
    // Lowercasing keeps the length, so positions found in the copy point at the same bytes in the
    // original head.
    std::transform(lowerHead.begin(), lowerHead.end(), lowerHead.begin(), ::tolower);
    std::string key = "\r\n" + name + ":";
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    const auto at = lowerHead.find(key);
    // The "<absent>" marker lets a test tell a header that was not sent from one sent with an
    // empty value.
    if (at == std::string::npos) return "<absent>";
    auto start = at + key.size();
    while (start < head.size() && head[start] == ' ')
        ++start;
    // The value is cut from the original head, so its case is kept. Only spaces after the colon
    // are skipped. If no line break follows, the npos difference makes substr take the rest of the
    // head.
    return head.substr(start, head.find("\r\n", start) - start);
}

// Each test gets its own proxy-environment guard and a default session. m_env is declared before
// m_session, so it is constructed before the session and destroyed after it.
class HttpFetchTest : public ::testing::Test {
protected:
    // The fetch the page routines know: the body, or empty bytes for a failed fetch.
    Bytes HttpFetch(std::string_view address) { return m_session->FetchBytes(address); }
    // This is the store of whichever session m_session holds now. After UseSettings it belongs to
    // the new session.
    CookieStore &Cookies() { return m_session->Cookies(); }
    // A fresh session (no cookies) with other limits.
    void UseSettings(FetchSettings settings) { m_session = std::make_unique<HttpSession>(settings); }

    ScopedProxyEnv m_env;
    std::unique_ptr<HttpSession> m_session = std::make_unique<HttpSession>();
};

// The second number in the path is the case index. It lets the two 200 cases carry different
// bodies, while the first number only puts the status into the address. The empty 200 body gives
// the same empty bytes a failed fetch gives; this test only compares bytes.
TEST_F(HttpFetchTest, ReturnsTheBodyWhateverTheStatus) {
    struct Case {
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {200, "<html>shop page</html>"}, {404, "no such item"}, {500, "server broke"}, {403, "go away"}, {200, ""}};
    HttpTestServer server([&](httplib::Server &s) {
        s.Get(R"(/status/(\d+)/(\d+))", [&](const httplib::Request &req, httplib::Response &res) {
            // at() throws if an index outside the cases arrives, so a wrong path cannot quietly
            // read past the table.
            const Case &c = cases.at(std::stoul(req.matches[2]));
            res.status = c.status;
            res.set_content(c.body, "text/html");
        });
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string address =
            server.Base() + "/status/" + std::to_string(cases[i].status) + "/" + std::to_string(i);
        EXPECT_EQ(HttpFetch(address), cases[i].body) << "status " << cases[i].status;
    }
}

// A raw server records the request head exactly as sent, so the request line and each header can
// be checked byte for byte.
TEST_F(HttpFetchTest, SendsGetHttp10WithTheAgentAndNoReferrer) {
    RawServer server([](const RawConnection &c) { c.Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
    ASSERT_EQ(HttpFetch(server.Base() + "/seen?q=1"), "ok");
    const auto heads = server.Heads();
    ASSERT_EQ(heads.size(), 1u);
    const std::string &head = heads[0];
    // The request line keeps the query string and names HTTP/1.0.
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /seen?q=1 HTTP/1.0");
    EXPECT_EQ(headerValue(head, "User-Agent"), FetchUserAgent);
    EXPECT_EQ(headerValue(head, "Accept"), "*/*");
    // Host carries the port as well as the address, because the server does not listen on the
    // default port.
    EXPECT_EQ(headerValue(head, "Host"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(headerValue(head, "Referer"), "<absent>");
    EXPECT_EQ(headerValue(head, "Cookie"), "<absent>");
    EXPECT_EQ(headerValue(head, "Cache-Control"), "no-cache");
    // No content coding is asked for, so the body arrives in the bytes the server sent.
    EXPECT_EQ(headerValue(head, "Accept-Encoding"), "<absent>");
}

// Everything from the first '#' on stays out of the request. "#only" leaves an address with no
// path, which is sent as "/". "/a?x=#y" keeps the query up to the hash, empty value included.
TEST_F(HttpFetchTest, CutsTheAddressAtItsFirstHash) {
    struct Case {
        std::string suffix;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"/a#b", "/a"}, {"/a?x=1#b#c", "/a?x=1"}, {"/#", "/"}, {"/a?x=#y", "/a?x="}, {"#only", "/"},
    };
    RawServer server([](const RawConnection &c) { c.Send("HTTP/1.0 200 OK\r\n\r\nfine"); });
    for (const Case &c : cases)
        EXPECT_EQ(HttpFetch(server.Base() + c.suffix), "fine") << c.suffix;
    const auto heads = server.Heads();
    // Fetches run one after another, so heads[i] is the request of cases[i].
    ASSERT_EQ(heads.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(heads[i].substr(0, heads[i].find("\r\n")), "GET " + cases[i].target + " HTTP/1.0") << cases[i].suffix;
}

// Each byte above 0x7F becomes an upper-case %XX escape, and a space becomes %20. An escape
// already present, "%20", is sent unchanged rather than escaped a second time.
TEST_F(HttpFetchTest, EncodesSpacesAndGbkBytesInTheAddress) {
    RawServer server([](const RawConnection &c) { c.Send("HTTP/1.0 200 OK\r\n\r\nfine"); });
    EXPECT_EQ(HttpFetch(server.Base() + "/search?q=\xC5\xAE\xD7\xB0 a%20b"), "fine");
    const auto heads = server.Heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")), "GET /search?q=%C5%AE%D7%B0%20a%20b HTTP/1.0");
}

// Empty, relative, non-HTTP and host-less addresses all give empty bytes. None of them is read as
// a local path.
TEST_F(HttpFetchTest, UnusableAddressesYieldEmptyBytes) {
    // A local file must never be read through an address taken from a page.
    const std::vector<std::string> addresses = {
        "", "#fragment", "not an address", "file:///etc/hostname", "ftp://127.0.0.1/x", "http://", "http:///path",
    };
    for (const std::string &address : addresses)
        EXPECT_EQ(HttpFetch(address), "") << address;
}

// Nothing accepts the connection on this port, so the fetch fails and returns no bytes.
TEST_F(HttpFetchTest, RefusedConnectionYieldsEmptyBytes) {
    EXPECT_EQ(HttpFetch("http://127.0.0.1:" + std::to_string(test::RefusingPort()) + "/x"), "");
}

// Five redirect statuses times four Location forms make twenty fetches. Only GET handlers exist,
// so each hop must be followed as a GET to reach a landing page.
TEST_F(HttpFetchTest, FollowsRedirectsOfEveryKind) {
    const std::vector<std::string> kinds = {"absolute", "rooted", "relative", "protocol-relative"};
    HttpTestServer server([&](httplib::Server &s) {
        // The absolute and protocol-relative forms reuse the request's Host header, so they point
        // back at the same test server.
        s.Get(R"(/dir/from/(\d+)/([a-z-]+))", [](const httplib::Request &req, httplib::Response &res) {
            const std::string kind = req.matches[2];
            const std::string host = req.get_header_value("Host");
            std::string location;
            // The relative form shows how resolution against the request path works. From
            // /dir/from/302/relative the base directory is /dir/from/302/; one ".." gives
            // /dir/from/ and the next gives /dir/. The target is therefore /dir/landing, which
            // answers "landed in dir".
            if (kind == "absolute")
                location = "http://" + host + "/landing";
            else if (kind == "rooted")
                location = "/landing";
            else if (kind == "relative")
                location = "../../landing";
            else
                location = "//" + host + "/landing";
            // matches[1] is the status in the address, so the same handler answers 301, 302, 303,
            // 307 and 308.
            res.status = std::stoi(req.matches[1]);
            res.set_header("Location", location);
            res.set_content("moved", "text/plain");
        });
        s.Get("/landing",
              [](const httplib::Request &, httplib::Response &res) { res.set_content("landed", "text/plain"); });
        s.Get("/dir/landing",
              [](const httplib::Request &, httplib::Response &res) { res.set_content("landed in dir", "text/plain"); });
    });
    for (const int status : {301, 302, 303, 307, 308}) {
        for (const std::string &kind : kinds) {
            const std::string expected = kind == "relative" ? "landed in dir" : "landed";
            EXPECT_EQ(HttpFetch(server.Base() + "/dir/from/" + std::to_string(status) + "/" + kind), expected)
                << status << " " << kind;
        }
    }
}

// The cookie arrives on the 302 itself. It must be stored before the Location is followed, or
// /home would echo an empty Cookie header.
TEST_F(HttpFetchTest, CookieSetOnARedirectReachesTheNextHop) {
    HttpTestServer server([](httplib::Server &s) {
        s.Get("/login", [](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Set-Cookie", "session=abc123; Path=/");
            res.set_header("Location", "/home");
        });
        s.Get("/home", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content("cookie:" + req.get_header_value("Cookie"), "text/plain");
        });
    });
    EXPECT_EQ(HttpFetch(server.Base() + "/login"), "cookie:session=abc123");
    EXPECT_EQ(Cookies().HeaderFor("127.0.0.1", "/", false), "session=abc123");
}

// Every hop points back to /loop. The session makes the first request plus maxRedirects followed
// hops, and then gives up with empty bytes. If maxRedirects were 5, the handler would count 6
// hits.
TEST_F(HttpFetchTest, RedirectLoopEndsAsAFailedFetch) {
    std::atomic<int> hits{0};
    HttpTestServer server([&](httplib::Server &s) {
        s.Get("/loop", [&](const httplib::Request &, httplib::Response &res) {
            ++hits;
            res.status = 302;
            res.set_header("Location", "/loop");
            res.set_content("again", "text/plain");
        });
    });
    EXPECT_EQ(HttpFetch(server.Base() + "/loop"), "");
    EXPECT_EQ(hits.load(), m_session->Settings().maxRedirects + 1);
}

// A 3xx answer with nothing to follow is handed back like any other status, body included.
TEST_F(HttpFetchTest, RedirectWithoutLocationReturnsItsBody) {
    RawServer server([](const RawConnection &c) { c.Send("HTTP/1.0 302 Found\r\nContent-Length: 5\r\n\r\nstays"); });
    EXPECT_EQ(HttpFetch(server.Base() + "/x"), "stays");
}

TEST_F(HttpFetchTest, SendsMatchingCookiesAndStoresTheOnesSet) {
    CookieStore &store = Cookies();
    store.Add({"127.0.0.1", false, "/", false, false, 0, "sent", "1"});
    store.Add({"127.0.0.1", false, "/echo", false, false, 0, "deeper", "2"});
    store.Add({"example.com", false, "/", false, false, 0, "otherhost", "x"});
    store.Add({"127.0.0.1", false, "/", true, false, 0, "secureonly", "x"});
    store.Add({"127.0.0.1", false, "/elsewhere", false, false, 0, "otherpath", "x"});
    std::vector<Cookie> heard;
    // The listener is registered after the Adds, so it hears only cookies that arrive in answers.
    store.SetReceivedListener([&](const Cookie &c) { heard.push_back(c); });

    HttpTestServer server([](httplib::Server &s) {
        s.Get("/echo/page", [](const httplib::Request &req, httplib::Response &res) {
            res.set_header("Set-Cookie", "fresh=new; Path=/");
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
    });
    EXPECT_EQ(HttpFetch(server.Base() + "/echo/page"), "deeper=2; sent=1");
    // "fresh" was stored from the first answer. It goes out second time round, after "sent", which
    // has the same path length.
    EXPECT_EQ(HttpFetch(server.Base() + "/echo/page"), "deeper=2; sent=1; fresh=new");
    // Both answers set fresh=new, and the listener hears each of them, so it holds two entries.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].name, "fresh");
    EXPECT_EQ(heard[0].value, "new");
    // The Set-Cookie had no Domain, so the cookie takes the request's host.
    EXPECT_EQ(heard[0].domain, "127.0.0.1");
}

// The host in the address does not exist. Only the proxy named by http_proxy is contacted, and it
// receives the whole address in the request line.
TEST_F(HttpFetchTest, HttpProxyVariableCarriesTheRequest) {
    RawServer proxy([](const RawConnection &c) { c.Send("HTTP/1.0 200 OK\r\n\r\nvia proxy"); });
    ScopedProxyEnv::Set("http_proxy", proxy.Base());
    Cookies().Add({".taobao.com", true, "/", false, false, 0, "login", "yes"});

    EXPECT_EQ(HttpFetch("http://made-up-host.taobao.com/x?y=1"), "via proxy");
    const auto heads = proxy.Heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")), "GET http://made-up-host.taobao.com/x?y=1 HTTP/1.0");
    EXPECT_EQ(headerValue(heads[0], "Host"), "made-up-host.taobao.com");
    // Cookies follow the address's host, not the proxy's.
    EXPECT_EQ(headerValue(heads[0], "Cookie"), "login=yes");
}

// A page may name any host, ".com" among them. Whatever such a host sets must
// never reach the marketplace's hosts: a stranger's shop page could otherwise
// fix the user's session cookie.
TEST_F(HttpFetchTest, HostsThatAreNoSiteCannotSetCookiesForOthers) {
    // The proxy answers every address with the same cookie2 and no Domain attribute, so the cookie
    // would belong to whatever host the address named.
    RawServer proxy(
        [](const RawConnection &c) { c.Send("HTTP/1.0 200 OK\r\nSet-Cookie: cookie2=FIXATED\r\n\r\nset"); });
    ScopedProxyEnv::Set("http_proxy", proxy.Base());
    Cookies().Add({".taobao.com", true, "/", false, false, 0, "cookie2", "mine"});

    // These are bare public suffixes and malformed hosts: a leading dot, a double dot, a trailing
    // dot. Each fetch still succeeds; only the cookie it sets is refused.
    for (const char *address : {"http://.com/", "http://com/", "http://.taobao.com/", "http://com.cn/x",
                                "http://x..taobao.com/", "http://taobao.com./", "http://github.io/"})
        EXPECT_EQ(HttpFetch(address), "set") << address;
    // Only the user's own cookie2 is left, with its value unchanged.
    const std::vector<Cookie> kept = Cookies().All();
    ASSERT_EQ(kept.size(), 1u) << kept.back().domain;
    EXPECT_EQ(kept[0].value, "mine");
    // A normal marketplace host afterwards sends cookie2=mine alone, so no stored FIXATED cookie
    // competes with it.
    EXPECT_EQ(HttpFetch("http://item.taobao.com/item.htm?id=1"), "set");
    const auto heads = proxy.Heads();
    ASSERT_FALSE(heads.empty());
    EXPECT_EQ(headerValue(heads.back(), "Cookie"), "cookie2=mine");
}

// A secure address through the proxy starts with CONNECT to the host on port 443. The proxy
// refuses with 403, so no TLS follows and the fetch gives empty bytes.
TEST_F(HttpFetchTest, HttpsProxyVariableCarriesSecureRequests) {
    RawServer proxy([](const RawConnection &c) { c.Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"); });
    ScopedProxyEnv::Set("https_proxy", proxy.Base());
    EXPECT_EQ(HttpFetch("https://made-up-host.taobao.com/x"), "");
    const auto heads = proxy.Heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].substr(0, heads[0].find(' ')), "CONNECT");
    EXPECT_NE(heads[0].find("made-up-host.taobao.com:443"), std::string::npos) << heads[0];
}

TEST_F(HttpFetchTest, NoProxyVariableExemptsAHost) {
    RawServer server([](const RawConnection &c) { c.Send("HTTP/1.0 200 OK\r\n\r\ndirect"); });
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(test::RefusingPort());
    ScopedProxyEnv::Set("http_proxy", deadProxy);
    // The first fetch goes to a proxy that refuses, so its failure shows http_proxy applied to
    // 127.0.0.1. Without it, the success after no_proxy would show nothing. The same session sees
    // the changed variable, so the environment is read again for each fetch.
    EXPECT_EQ(HttpFetch(server.Base() + "/x"), "") << "the proxy variable was not used";
    ScopedProxyEnv::Set("no_proxy", "127.0.0.1");
    EXPECT_EQ(HttpFetch(server.Base() + "/x"), "direct");
}

// The explicit length of 17 keeps the zero bytes, which the literal would otherwise end at: 3 + 2
// + 1 + 6 + 2 + 3.
TEST_F(HttpFetchTest, BodyWithZeroBytesArrivesWhole) {
    const std::string body("GBK\xB5\xEA\0middle\0\0end", 17);
    HttpTestServer server([&](httplib::Server &s) {
        s.Get("/zero", [&](const httplib::Request &, httplib::Response &res) { res.set_content(body, "text/html"); });
    });
    const Bytes got = HttpFetch(server.Base() + "/zero");
    EXPECT_EQ(got.size(), body.size());
    EXPECT_EQ(got, body);
}

// Answers that end badly are failed fetches of their kind: the page routines
// get nothing (half a page or half a number must not be read as whole), the
// session's result keeps what arrived.
TEST_F(HttpFetchTest, BrokenAnswersAreFailedFetchesOfTheirKind) {
    // Each case pairs a server behaviour with the error, the bytes that arrived, and whether the
    // server still holds the connection when the fetch ends.
    struct Case {
        std::string name;
        std::function<void(const RawConnection &)> answer;
        FetchError error;
        std::string arrived;
        bool heldOpen; // the server still holds the connection: the stall limit ended the fetch
    };
    const std::vector<Case> cases = {
        {"closed after part of the body",
         [](const RawConnection &c) { c.Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"); },
         FetchError::CutShort, "abc", false},
        {"closed before any byte", [](const RawConnection &) {}, FetchError::Failed, "", false},
        {"closed in the middle of the headers",
         [](const RawConnection &c) { c.Send("HTTP/1.0 200 OK\r\nContent-Len"); }, FetchError::Failed, "", false},
        {"stalled after part of the body",
         [](const RawConnection &c) {
             c.Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npartial");
             c.Hold();
         },
         FetchError::TimedOut, "partial", true},
        {"stalled without a length",
         [](const RawConnection &c) {
             c.Send("HTTP/1.0 200 OK\r\n\r\nso far");
             c.Hold();
         },
         FetchError::TimedOut, "so far", true},
        {"stalled before answering", [](const RawConnection &c) { c.Hold(); }, FetchError::TimedOut, "", true},
    };
    // A 500 ms stall limit lets the three held connections end as TimedOut quickly.
    FetchSettings settings;
    settings.stallTimeout = std::chrono::milliseconds(500);
    UseSettings(settings);
    // Each case is run twice. Fetch shows the kind of error and the partial body; HttpFetch, on a
    // second server with the same answer, must give empty bytes for the same failure.
    for (const Case &c : cases) {
        RawServer server(c.answer);
        const FetchResult result = m_session->Fetch(server.Base() + "/x");
        // For example, "closed after part of the body" announces 100 bytes and sends 3, so it is
        // CutShort with "abc". A close in the middle of the headers is Failed, and its partial
        // header bytes do not count as body.
        EXPECT_EQ(result.error, c.error) << c.name << ": " << FetchErrorName(result.error);
        EXPECT_EQ(result.body, c.arrived) << c.name;
        EXPECT_EQ(server.Holding(), c.heldOpen) << c.name;
        // Release frees a held connection before the next server starts.
        server.Release();
        RawServer again(c.answer);
        EXPECT_EQ(HttpFetch(again.Base() + "/x"), "") << c.name;
        again.Release();
    }
}

// The first answer redirects and the second answers 403 with a body. A status of any size is still
// error None; only transport failures set an error.
TEST_F(HttpFetchTest, ResultNamesTheStatusAndWhereTheRedirectsLed) {
    HttpTestServer server([](httplib::Server &s) {
        s.Get("/shop", [](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            res.set_header("Location", "/member/login.jhtml?redirectURL=x");
        });
        s.Get("/member/login.jhtml", [](const httplib::Request &, httplib::Response &res) {
            res.status = 403;
            res.set_content("log in first", "text/html");
        });
    });
    const FetchResult result = m_session->Fetch(server.Base() + "/shop");
    EXPECT_EQ(result.error, FetchError::None);
    EXPECT_EQ(result.status, 403);
    EXPECT_EQ(result.body, "log in first");
    EXPECT_EQ(result.finalAddress, server.Base() + "/member/login.jhtml?redirectURL=x");
    // redirects lists each Location followed, resolved against the server's base, so the rooted
    // "/member/..." appears as a full address.
    EXPECT_EQ(result.redirects, std::vector<std::string>{server.Base() + "/member/login.jhtml?redirectURL=x"});

    const FetchResult refused = m_session->Fetch("http://127.0.0.1:" + std::to_string(test::RefusingPort()) + "/x");
    // With no answer at all, the status stays 0 and the error names the refusal.
    EXPECT_EQ(refused.error, FetchError::Refused);
    EXPECT_EQ(refused.status, 0);
}

// The stopper polls until the server has recorded the request, then requests the stop. The jthread
// is declared after server and stop, so it is joined before either is destroyed.
TEST_F(HttpFetchTest, AStopEndsAFetchThatWaitsForAnAnswer) {
    RawServer server([](const RawConnection &c) { c.Hold(); });
    std::stop_source stop;
    std::jthread stopper([&] {
        // Once the request has arrived, the fetch is surely waiting.
        while (server.Heads().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    // The stall limit is a minute: only the stop can end this fetch before the test's time-out.
    const FetchResult result = m_session->Fetch(server.Base() + "/held", stop.get_token());
    EXPECT_EQ(result.error, FetchError::Stopped);
    // The token is already stopped, so this second fetch ends as stopped too and gives empty
    // bytes.
    EXPECT_EQ(m_session->FetchBytes(server.Base() + "/held", stop.get_token()), "");
    server.Release();
}

TEST_F(HttpFetchTest, SlowButSteadyServerIsNotCutOff) {
    // Bytes keep coming, so the stall limit never fires, although the whole
    // answer takes twice that limit; each gap is a twentieth of it, so even a
    // very busy machine does not make a gap look like a stall.
    FetchSettings settings;
    settings.stallTimeout = std::chrono::milliseconds(1000);
    UseSettings(settings);
    RawServer server([](const RawConnection &c) {
        c.Send("HTTP/1.0 200 OK\r\nContent-Length: 40\r\n\r\n");
        for (int i = 0; i < 40; ++i) {
            c.Pause(std::chrono::milliseconds(50));
            // Each step sends a different byte, from '0' upward, so a lost or reordered byte
            // changes the result.
            c.Send(std::string(1, static_cast<char>('0' + i)));
        }
    });
    std::string expected;
    for (int i = 0; i < 40; ++i)
        expected += static_cast<char>('0' + i);
    EXPECT_EQ(HttpFetch(server.Base() + "/slow"), expected);
}

// With a cap of 1000, a body of exactly 1000 bytes arrives whole, and 1001 bytes give empty bytes.
// This holds whether the length is announced, ended by a close, or sent in chunks.
TEST_F(HttpFetchTest, BodyOverTheCapIsAFailedFetch) {
    constexpr std::size_t cap = 1000;
    struct Case {
        std::string name;
        std::size_t size;
        std::string framing; // "length", "close" or "chunked"
    };
    const std::vector<Case> cases = {
        {"at the cap with a length", cap, "length"},
        {"over the cap with a length", cap + 1, "length"},
        {"at the cap without a length", cap, "close"},
        {"over the cap without a length", cap + 1, "close"},
        {"far over the cap without a length", 20 * cap, "close"},
        {"over the cap in chunks", cap + 1, "chunked"},
        {"at the cap in chunks", cap, "chunked"},
    };
    FetchSettings settings;
    settings.maxBodyBytes = cap;
    UseSettings(settings);
    for (const Case &c : cases) {
        const std::string body(c.size, 'x');
        // The handler captures c and body by reference. Both outlive the server, which ends within
        // the same loop step.
        RawServer server([&](const RawConnection &conn) {
            if (c.framing == "length") {
                conn.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(c.size) + "\r\n\r\n" + body);
            } else if (c.framing == "close") {
                conn.Send("HTTP/1.0 200 OK\r\n\r\n" + body);
            } else {
                // Chunked framing belongs to HTTP/1.1, so this answer names that version and marks
                // the close itself.
                std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
                // The body goes in 300-byte chunks. For 1001 bytes the sizes are 300, 300, 300 and
                // 101, written as 12c, 12c, 12c and 65 in hex.
                for (std::size_t at = 0; at < body.size(); at += 300) {
                    const std::size_t n = std::min<std::size_t>(300, body.size() - at);
                    char size[16];
                    std::snprintf(size, sizeof size, "%zx\r\n", n);
                    chunked += size + body.substr(at, n) + "\r\n";
                }
                // A zero-size chunk ends the chunked body.
                conn.Send(chunked + "0\r\n\r\n");
            }
        });
        const Bytes got = HttpFetch(server.Base() + "/big");
        // An over-cap body counts as a failed fetch, so nothing is returned, not the first 1000
        // bytes.
        EXPECT_EQ(got.size(), c.size <= cap ? c.size : 0u) << c.name;
    }
}

// Eight threads make twenty fetches each through one shared session, 160 in all. Each answer sets
// t<thread>=<index> with Path=/par/<thread>, so a thread's cookie goes back only with that
// thread's addresses.
TEST_F(HttpFetchTest, ManyThreadsFetchAtOnce) {
    constexpr int threads = 8;
    constexpr int perThread = 20;
    RawServer server(
        [](const RawConnection &c) {
            // "GET /par/<thread>/<index> HTTP/1.0"
            const std::string &head = c.Head();
            // 5 is the length of "/par/", so start points at the thread number.
            const auto start = head.find("/par/") + 5;
            const auto slash = head.find('/', start);
            const std::string t = head.substr(start, slash - start);
            // The index runs from after the second slash to the space before "HTTP/1.0".
            const std::string i = head.substr(slash + 1, head.find(' ', slash) - slash - 1);
            const std::string cookie = headerValue(head, "Cookie");
            // The body echoes the Cookie header it received, so the test can check which cookie
            // each fetch sent.
            const std::string body = "body " + t + " " + i + " cookie[" + (cookie == "<absent>" ? "" : cookie) + "]";
            c.Send("HTTP/1.0 200 OK\r\nSet-Cookie: t" + t + "=" + i + "; Path=/par/" + t +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        },
        /*concurrent=*/true);
    std::atomic<int> heard{0};
    Cookies().SetReceivedListener([&](const Cookie &) { ++heard; });

    std::vector<std::vector<std::string>> bodies(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (int t = 0; t < threads; ++t) {
        // t is captured by value. Each thread appends only to its own bodies[t], and the outer
        // vector is sized up front, so the threads never touch the same vector.
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                bodies[static_cast<std::size_t>(t)].push_back(
                    HttpFetch(server.Base() + "/par/" + std::to_string(t) + "/" + std::to_string(i)));
        });
    }
    // Meanwhile the desktop side reads and writes the same store.
    std::thread browser([this] {
        for (int i = 0; i < 200; ++i) {
            // The "/browser" path never matches "/par/...", so these writes compete for the store
            // without showing up in any echoed body.
            Cookies().Add({"127.0.0.1", false, "/browser", false, false, 0, "b", std::to_string(i)});
            (void)Cookies().All();
            (void)Cookies().HeaderFor("127.0.0.1", "/par/0", false);
        }
    });
    for (auto &w : workers)
        w.join();
    browser.join();

    for (std::size_t t = 0; t < threads; ++t) {
        ASSERT_EQ(bodies[t].size(), static_cast<std::size_t>(perThread));
        for (std::size_t i = 0; i < perThread; ++i) {
            // Each thread's fetches run in order, so each sees the cookie its previous fetch received.
            const std::string cookie = i == 0 ? "" : "t" + std::to_string(t) + "=" + std::to_string(i - 1);
            EXPECT_EQ(bodies[t][i], "body " + std::to_string(t) + " " + std::to_string(i) + " cookie[" + cookie + "]");
        }
    }
    // Each of the 160 answers set one cookie, and the listener heard every one of them.
    EXPECT_EQ(heard.load(), threads * perThread);
}

} // namespace
} // namespace rongfan

namespace rongfan {
namespace {

using test::RawConnection;
using test::RawServer;
using test::ScopedProxyEnv;

// Builds an HTTP/1.0 200 answer with a Content-Length, so the end of the body is known without a
// close. keep adds "Connection: Keep-Alive". For example, okAnswer("/kept/1", true) announces a
// length of 7.
std::string okAnswer(const std::string &body, bool keep) {
    return std::string("HTTP/1.0 200 OK\r\n") + (keep ? "Connection: Keep-Alive\r\n" : "") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The path of the request line, as the body of the answer.
std::string requestPath(const RawConnection &c) {
    // Takes the text between the first and second spaces of the request line: "GET /kept/3
    // HTTP/1.0" gives "/kept/3". Echoing it as the body shows which request each answer belongs
    // to.
    const std::string &head = c.Head();
    const auto start = head.find(' ') + 1;
    return head.substr(start, head.find(' ', start) - start);
}

// However a server treats the connections it is asked to keep, every fetch
// gets its answer; a kept connection serves the fetches that follow, and a
// connection the server closes costs a new one and nothing else.
TEST(KeptConnections, EveryFetchIsAnsweredWhateverTheServerDoesWithTheConnection) {
    ScopedProxyEnv env;
    struct Case {
        std::string name;
        // The counts are traced for six sequential fetches. In "drops the second request", each
        // connection answers its first request and closes on the second, and the dropped request
        // is retried on a new connection. So every one of the six connections serves exactly one
        // answer.
        bool fresh;           // the session's switch: a new connection for every request
        bool serverKeeps;     // the server serves more than one request on a connection
        RawServer::Handler answer;
        int connections;      // what six fetches cost
    };
    const std::vector<Case> cases = {
        {"the server keeps the connection", false, true,
         [](const RawConnection &c) { c.Send(okAnswer(requestPath(c), true)); }, 1},
        {"the server closes after every answer", false, false,
         [](const RawConnection &c) { c.Send(okAnswer(requestPath(c), false)); }, 6},
        {"the server promises to keep it, then closes", false, true,
         [](const RawConnection &c) {
             c.Send(okAnswer(requestPath(c), true));
             c.Close();
         },
         6},
        {"the server drops the second request on a connection", false, true,
         [](const RawConnection &c) {
             // Request() numbers the requests on one connection, so only the first request on each
             // connection is answered.
             if (c.Request() == 1)
                 c.Send(okAnswer(requestPath(c), true));
             else
                 c.Close();
         },
         6},
        {"a new connection for every request", true, true,
         [](const RawConnection &c) { c.Send(okAnswer(requestPath(c), true)); }, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.answer, /*concurrent=*/true, c.serverKeeps);
        FetchSettings settings;
        settings.freshConnections = c.fresh;
        {
            HttpSession session(settings);
            for (int i = 1; i <= 6; ++i) {
                const std::string path = "/kept/" + std::to_string(i);
                EXPECT_EQ(session.FetchBytes(server.Base() + path), path);
            }
        }
        EXPECT_EQ(server.Connections(), c.connections);
        for (const std::string &head : server.Heads()) {
            if (head.empty()) continue;  // a dropped request's connection, seen closing
            // Every request line names HTTP/1.0, whether or not the connection is kept.
            EXPECT_EQ(head.substr(head.find(" HTTP/"), head.find("\r\n") - head.find(" HTTP/")), " HTTP/1.0");
            // Keep-Alive is asked for unless the session opens a new connection for each request.
            EXPECT_EQ(headerValue(head, "Connection"), c.fresh ? "<absent>" : "Keep-Alive");
            EXPECT_EQ(headerValue(head, "User-Agent"), FetchUserAgent);
        }
    }
}

// An answer that never came (the connection closed before a byte) is asked
// once more, whether the request went on a kept connection (where curl does it
// by itself) or on a new one: every address is asked the same number of times
// whichever connection it got.
TEST(KeptConnections, ADroppedAnswerIsAskedOnceMoreWhicheverConnectionItCameOn) {
    ScopedProxyEnv env;
    for (const bool fresh : {false, true}) {
        for (const bool dropAlways : {false, true}) {
            SCOPED_TRACE(std::string(fresh ? "new connections" : "kept connections") +
                         (dropAlways ? ", every request dropped" : ", first request of each address dropped"));
            // Handlers run concurrently, so the count per path is changed under the mutex.
            std::mutex mutex;
            std::map<std::string, int> asked;
            RawServer server(
                [&](const RawConnection &c) {
                    const std::string path = requestPath(c);
                    int n = 0;
                    {
                        std::lock_guard lock(mutex);
                        n = ++asked[path];
                    }
                    // With dropAlways, both asks of each address are dropped and the fetch gives
                    // empty bytes. Otherwise only the first ask is dropped and the second is
                    // answered.
                    if (dropAlways || n == 1)
                        c.Close();
                    else
                        c.Send(okAnswer(path, true));
                },
                /*concurrent=*/true, /*keepAlive=*/true);
            FetchSettings settings;
            settings.freshConnections = fresh;
            {
                HttpSession session(settings);
                for (int i = 1; i <= 4; ++i) {
                    const std::string path = "/drop/" + std::to_string(i);
                    EXPECT_EQ(session.FetchBytes(server.Base() + path), dropAlways ? "" : path);
                }
            }
            std::lock_guard lock(mutex);
            EXPECT_EQ(asked.size(), 4u);
            // Each path is asked exactly twice: the first attempt plus one retry, never a second
            // retry, whichever connection type carried it.
            for (const auto &[path, n] : asked)
                EXPECT_EQ(n, 2) << path;
        }
    }
}

// Fetches of many threads share the kept connections: never more connections
// than fetches at once, far fewer than fetches in all, and every answer right.
TEST(KeptConnections, ThreadsShareConnectionsAndOpenNoMoreThanTheyUseAtOnce) {
    ScopedProxyEnv env;
    constexpr int threads = 8;
    // 8 threads times 25 fetches make 200 fetches on one session.
    constexpr int perThread = 25;
    RawServer server([](const RawConnection &c) { c.Send(okAnswer(requestPath(c), true)); },
                     /*concurrent=*/true, /*keepAlive=*/true);
    std::vector<std::vector<std::string>> bodies(threads);
    {
        // The session is created inside the scope and so ends before the counts are checked.
        HttpSession session;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i)
                    bodies[static_cast<std::size_t>(t)].push_back(session.FetchBytes(
                        server.Base() + "/share/" + std::to_string(t) + "/" + std::to_string(i)));
            });
        }
        for (auto &w : workers)
            w.join();
    }
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ(bodies[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)],
                      "/share/" + std::to_string(t) + "/" + std::to_string(i));
    // At most eight fetches are in flight at once, so more open connections than that would mean a
    // kept connection was not reused.
    EXPECT_LE(server.MostOpenAtOnce(), threads);
    // All 200 fetches are served by at most eight connections opened in all.
    EXPECT_LE(server.Connections(), threads);
}

// A server that keeps a transfer alive without ever finishing it: a trickle
// under the speed floor, or bytes that come fast enough but never end. Both
// are failed fetches, long before the server would finish.
TEST(FetchLimits, TrickleAndEndlessAnswersAreCutOff) {
    ScopedProxyEnv env;
    struct Case {
        std::string name;
        std::size_t length;                    // announced
        std::size_t chunk;                     // sent at a time
        std::chrono::milliseconds gap;         // between chunks
    };
    // Each answer would take about 12 s to arrive whole.
    const std::vector<Case> cases = {
        {"a byte every 300 ms, under the floor", 40, 1, std::chrono::milliseconds(300)},
        {"4 KB every 100 ms, above the floor but without end", 480 * 1024, 4096, std::chrono::milliseconds(100)},
    };
    FetchSettings settings;
    settings.lowSpeedBytesPerSecond = 1000;
    settings.lowSpeedTime = std::chrono::seconds(1);
    settings.requestTimeout = std::chrono::milliseconds(2500);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server([&](const RawConnection &conn) {
            // A failed Send ends the handler, so the server stops feeding a fetch that has already
            // given up.
            if (!conn.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(c.length) + "\r\n\r\n")) return;
            for (std::size_t sent = 0; sent < c.length; sent += c.chunk) {
                conn.Pause(c.gap);
                // min trims the last chunk to the bytes still owed, so no more than the announced
                // length is sent.
                if (!conn.Send(std::string(std::min(c.chunk, c.length - sent), 'x'))) return;
            }
        });
        HttpSession session(settings);
        const FetchResult result = session.Fetch(server.Base() + "/slow");
        EXPECT_EQ(result.error, FetchError::TimedOut) << FetchErrorName(result.error);
        // The fetch ends before the announced length has arrived.
        EXPECT_LT(result.body.size(), c.length);
    }
}

}  // namespace
}  // namespace rongfan
