// The network around the pages: kept connections, the idle time-out, round
// trips, the bound on a client's connections, and how the request log names
// connections.
#include "RawClient.h"
#include "TestShops.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace rongfan::marketsim::test {
namespace {

using namespace std::chrono_literals;

// Each test starts a Marketsim server with one shop, plus the options that test needs, and talks
// to it through RawClient connections that send hand-written GET requests for the shop's home
// page. The tests check what reaches the wire: the status, the Content-Length and Connection
// headers, whether the server closes the connection, and how long the answers take. Where a test
// passes --request-log, it also reads the JSON lines logged for each request. The tests share only
// kShop, kHome and With.
const std::string kShop = "kind=taobao-async,host=net.taobao.com,items=5,seed=61";
const std::string kHome = "http://net.taobao.com/";

// The shop's arguments come first, then the extra options in the order given, so each test adds
// only its own server options, such as a request log path.
std::vector<std::string> With(std::vector<std::string> extra) {
    std::vector<std::string> args = ShopArguments({kShop});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// One way of asking. kept is what the server must do with the connection: it decides both the
// expected Connection header and whether the client sends three requests on the connection or only
// one.
struct KeepCase {
    const char* name;
    const char* version;
    const char* headers;
    bool kept;
};

TEST(Connections, KeptWhenTheClientAsksAndClosedOtherwise) {
    const KeepCase cases[] = {
        {"1.0 keep-alive", "HTTP/1.0", "Connection: Keep-Alive\r\n", true},
        {"1.0 proxy keep-alive", "HTTP/1.0", "Proxy-Connection: keep-alive\r\n", true},
        {"1.0 plain", "HTTP/1.0", "", false},
        {"1.1 plain", "HTTP/1.1", "", true},
        {"1.1 close", "HTTP/1.1", "Connection: close\r\n", false},
        {"1.1 close among tokens", "HTTP/1.1", "Connection: TE, close\r\n", false},
    };
    TempFile log;
    Marketsim server(With({"--request-log", log.Path()}));
    ASSERT_TRUE(server.Started());
    // One log line per request sent. Three cases are kept and three are not, so this ends at 3*3 +
    // 3*1 = 12.
    std::size_t expectedLines = 0;
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own connection, so the log check below can expect a fresh connection
        // number for each case.
        RawClient client(server.Port());
        ASSERT_TRUE(client.Connected());
        const int rounds = c.kept ? 3 : 1;
        for (int round = 0; round < rounds; ++round) {
            ASSERT_TRUE(client.Get(kHome, c.version, c.headers));
            const auto answer = client.Read();
            ASSERT_TRUE(answer) << "round " << round;
            EXPECT_EQ(answer->status, 200);
            // The length must match the body exactly, or a client on a kept connection could not
            // tell where the next answer starts.
            EXPECT_EQ(answer->Header("Content-Length"), std::to_string(answer->body.size()));
            EXPECT_TRUE(answer->body.ends_with("</html>\n"));
            EXPECT_EQ(answer->Header("Connection"), c.kept ? "Keep-Alive" : "close");
        }
        expectedLines += static_cast<std::size_t>(rounds);
        if (!c.kept) {
            // An answer marked close must be followed by the server closing its end, not just by
            // the header.
            EXPECT_TRUE(client.ClosedByServer(30s));
        }
    }
    // One connection number per client, the first request on each marked new.
    const std::vector<Json> lines = LogLines(log.Path());
    ASSERT_EQ(lines.size(), expectedLines);
    // The clients ran one after another, so the log lines follow the order of the cases. at walks
    // them, one line per request.
    std::size_t at = 0;
    std::set<std::uint64_t> numbers;
    for (const KeepCase& c : cases) {
        // The first line of a case gives its connection number. The insert fails if an earlier
        // client got the same number.
        const std::uint64_t number = lines[at].at("conn");
        EXPECT_TRUE(numbers.insert(number).second) << c.name;
        for (int round = 0; round < (c.kept ? 3 : 1); ++round, ++at) {
            EXPECT_EQ(lines[at].at("conn"), number) << c.name;
            // Only the first request on a connection is marked as new; later requests on a kept
            // connection are not.
            EXPECT_EQ(lines[at].at("new_conn"), round == 0) << c.name;
            EXPECT_EQ(lines[at].at("http"), c.version) << c.name;
            EXPECT_EQ(lines[at].at("wall"), "none") << c.name;
        }
    }
}

TEST(Connections, IdleKeptConnectionIsClosedAfterTheTimeOut) {
    // With an idle time-out of 1, a connection that sits unused after its answer must be closed
    // well before the 10 s wait ends.
    Marketsim server(With({"--idle-timeout", "1"}));
    ASSERT_TRUE(server.Started());
    RawClient client(server.Port());
    ASSERT_TRUE(client.Get(kHome, "HTTP/1.1"));
    ASSERT_TRUE(client.Read());
    // Well within the 15 s a new connection gets for its first request.
    EXPECT_TRUE(client.ClosedByServer(10s));
}

// truncate and drop cut the answer, so the connection must close. error500, zero-byte and empty
// send a whole answer, so the connection must stay open for a second request.
TEST(Connections, FaultsThatCutTheAnswerCloseAKeptConnection) {
    struct Case {
        const char* option;
        bool closes;
    } cases[] = {
        {"--truncate", true}, {"--drop", true}, {"--error500", false}, {"--zero-byte", false}, {"--empty", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The value 1 puts the fault on every answer; FaultTest shows that 0 gives none.
        Marketsim server(With({c.option, "1"}));
        ASSERT_TRUE(server.Started());
        RawClient client(server.Port());
        ASSERT_TRUE(client.Get(kHome, "HTTP/1.0", "Connection: Keep-Alive\r\n"));
        // The answer is cut, so no answer is read here; the test only waits for the close.
        if (c.closes) {
            EXPECT_TRUE(client.ClosedByServer(30s));
            continue;
        }
        const auto first = client.Read();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->Header("Connection"), "Keep-Alive");
        ASSERT_TRUE(client.Get(kHome, "HTTP/1.0", "Connection: Keep-Alive\r\n"));
        EXPECT_TRUE(client.Read()) << "a second answer on the same connection";
    }
}

// A lower bound only: the set-up and the answer's own round trip cannot take
// less than three round trips, however busy the machine.
TEST(Connections, RoundTripsCostTimeOnNewAndKeptConnections) {
    TempFile log;
    // Each round trip costs 200 ms, and setting up a connection costs 2 of them. The first answer
    // therefore takes at least 2*200 + 200 = 600 ms, and an answer on the kept connection takes at
    // least 200 ms.
    Marketsim server(With({"--rtt", "200", "--connect-rtts", "2", "--request-log", log.Path()}));
    ASSERT_TRUE(server.Started());
    const auto opened = std::chrono::steady_clock::now();
    RawClient client(server.Port());
    ASSERT_TRUE(client.Get(kHome, "HTTP/1.1"));
    ASSERT_TRUE(client.Read());
    const auto first = std::chrono::steady_clock::now();
    EXPECT_GE(first - opened, 600ms);
    ASSERT_TRUE(client.Get(kHome, "HTTP/1.1"));
    ASSERT_TRUE(client.Read());
    EXPECT_GE(std::chrono::steady_clock::now() - first, 200ms);
    const std::vector<Json> lines = LogLines(log.Path());
    ASSERT_EQ(lines.size(), 2u);
    // The logged round trip for the first request falls between one rtt and the three that opening
    // the connection adds up to. On the kept connection it is exactly one rtt.
    EXPECT_GE(lines[0].at("rtt_ms").get<int>(), 200);
    EXPECT_LE(lines[0].at("rtt_ms").get<int>(), 600);
    EXPECT_EQ(lines[1].at("rtt_ms").get<int>(), 200);
}

TEST(Connections, ConnectionsPastTheBoundAreRefusedAndLogged) {
    TempFile log;
    // A bound of 2: the two clients below hold the only slots, because their connections are kept.
    Marketsim server(With({"--max-conns", "2", "--request-log", log.Path()}));
    ASSERT_TRUE(server.Started());
    std::vector<std::unique_ptr<RawClient>> kept;
    for (int i = 0; i < 2; ++i) {
        kept.push_back(std::make_unique<RawClient>(server.Port()));
        ASSERT_TRUE(kept.back()->Get(kHome, "HTTP/1.1"));
        ASSERT_TRUE(kept.back()->Read());
    }
    RawClient third(server.Port());
    // The send is not checked, since a refused connection may fail at any point. What counts is
    // that no answer byte arrives within 30 s.
    third.Get(kHome, "HTTP/1.1");
    EXPECT_FALSE(third.Read(30s)) << "no byte of an answer past the bound";
    // The two kept ones still answer; once one is closed, a new one is served.
    ASSERT_TRUE(kept[0]->Get(kHome, "HTTP/1.1"));
    EXPECT_TRUE(kept[0]->Read());
    // Closing one kept connection frees a slot under the bound, so the next connection must be
    // served.
    kept[1]->Close();
    RawClient fourth(server.Port());
    ASSERT_TRUE(fourth.Get(kHome, "HTTP/1.1"));
    EXPECT_TRUE(fourth.Read());

    // Requests answered: two first requests, kept[0]'s second one and fourth's, so 4 in all. The
    // one refused line belongs to connection 3, with status 0.
    int refused = 0, answered = 0;
    for (const Json& line : LogLines(log.Path())) {
        if (line.at("fault") == "refused") {
            ++refused;
            EXPECT_EQ(line.at("conn"), 3) << line;
            EXPECT_EQ(line.at("status"), 0) << line;
        } else {
            ++answered;
        }
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(answered, 4);
}

TEST(Connections, IdleKeptConnectionsDoNotStarveNewOnes) {
    // Two threads against 40 idle kept connections: a fresh client must still get its answer.
    Marketsim server(With({"--threads", "2"}));
    ASSERT_TRUE(server.Started());
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<RawClient>(server.Port()));
        ASSERT_TRUE(idle.back()->Get(kHome, "HTTP/1.0", "Connection: Keep-Alive\r\n"));
        ASSERT_TRUE(idle.back()->Read()) << "connection " << i;
    }
    RawClient fresh(server.Port());
    ASSERT_TRUE(fresh.Get(kHome, "HTTP/1.0"));
    EXPECT_TRUE(fresh.Read());
    // And every kept one still answers.
    for (auto& client : idle) {
        ASSERT_TRUE(client->Get(kHome, "HTTP/1.0", "Connection: Keep-Alive\r\n"));
        EXPECT_TRUE(client->Read());
    }
}

}  // namespace
}  // namespace rongfan::marketsim::test
