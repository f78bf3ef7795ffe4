#pragma once
// What the simulated marketplace serves: its shops, faults, login rules and
// where it listens, from the command line and from a JSON file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rongfan::marketsim {

struct ParseResult {
    bool ok = true;
    std::string error;
};

// One kind per page layout the program has to handle.
enum class ShopKind { TaobaoAsync, TaobaoPlain, TmallAsync, TmallRenderError, TmallRedirect };

std::string_view KindName(ShopKind kind);
std::optional<ShopKind> ParseKind(std::string_view name);
inline bool IsTaobaoKind(ShopKind kind) {
    return kind == ShopKind::TaobaoAsync || kind == ShopKind::TaobaoPlain;
}

// Faults and latency; unset fields fall back to the global settings.
struct FaultSettings {
    std::optional<double> empty;     // 200 with an empty body
    std::optional<double> drop;      // connection closed before any byte of the answer
    std::optional<double> error500;  // 500 with an error page
    std::optional<double> truncate;  // full Content-Length announced, half the body sent
    std::optional<double> zeroByte;  // a zero byte inserted in the middle of the body
    std::optional<double> stall;     // nothing sent, connection held for the stall time
    std::optional<int> latencyMinMs;
    std::optional<int> latencyMaxMs;
    std::optional<std::string> scope;  // only addresses containing this text are faulted

    // This setting where it is set, otherwise `base`'s.
    FaultSettings Over(const FaultSettings& base) const;
};

// The marketplace's answers to traffic it distrusts.
enum class WallKind { Login, Slider, Sec, Rgv587 };
std::string_view WallName(WallKind kind);

// One wall: what it is, when it goes up for a client, and which answers it replaces.
struct WallSetup {
    WallKind kind = WallKind::Slider;
    int after = 0;           // > 0: from the client's Nth request in the wall's scope on
    double rate = 0;         // > 0: when the client goes over this many requests in the last second
    std::string on;          // not empty: only addresses containing this text
    double forSeconds = 10;  // rgv587: how long it answers once up
};
// "KIND[:KEY=VALUE[,KEY=VALUE…]]" (',' or '+' between the pairs).
ParseResult ParseWallSetup(std::string_view text, WallSetup& wall);

// How a shop's pages are laid out: as the program reads them, or changed so that it cannot.
enum class Layout { Normal, ChangedItems, ChangedListing };

struct ShopSetup {
    ShopKind kind = ShopKind::TaobaoAsync;
    std::string host;
    int items = 24;
    std::uint64_t seed = 1;
    bool login = false;
    std::string name;                // UTF-8; generated from the seed when empty
    std::string pageKey = "pageNo";  // taobao-plain: the query key of its page numbers
    std::string target;              // tmall-redirect: the host its search page sends the browser to
    int hugeMb = 0;                  // > 0: the first item's page is padded to this many MB
    int claimedPages = 0;            // > 0: the page counter claims this many pages
    int epoch = 0;                   // how many times the shop has changed since its first state
    bool hostile = false;            // some titles and the shop name carry text that must be escaped in HTML
    Layout layout = Layout::Normal;
    std::vector<WallSetup> walls;  // walls of this shop's own requests
    FaultSettings faults;
};

struct MarketConfig {
    int port = 0;
    double lifetimeSeconds = 0;  // 0: no limit
    int threads = 16;
    std::uint64_t seed = 1;  // sessions and the global fault decisions
    bool autoLogin = false;
    std::string loginHost = "login.taobao.com";
    int loginExpiresAfter = 0;  // 0: sessions never expire
    double stallSeconds = 65;
    std::vector<WallSetup> walls;   // walls of every marketplace request
    double autoPassSeconds = 0;     // > 0: every wall comes down by itself this long after it went up
    bool unknownShop404 = false;    // unknown shop hosts answer 404 instead of the redirect to the no-shop page
    double idleTimeoutSeconds = 5;  // a kept connection without a request for this long is closed
    int rttMs = 0;                  // one network round trip
    int connectRtts = 1;            // round trips a new connection costs before its first answer
    int maxConnsPerClient = 0;      // > 0: connections past this many from one client are refused
    FaultSettings faults;
    std::string requestLog;
    std::string expectedFile;
    bool dumpExpected = false;
    bool help = false;
    std::vector<ShopSetup> shops;
};

ParseResult ParseArguments(int argc, const char* const* argv, MarketConfig& config);
ParseResult ParseShopSetup(std::string_view setup, ShopSetup& shop);
ParseResult LoadConfigFile(const std::string& path, MarketConfig& config);
// Checks what the options alone cannot: host names against the shop kinds, duplicates.
ParseResult ValidateConfig(MarketConfig& config);
std::string HelpText();
// One shop of every kind, for the demo and for trying the program by hand.
std::vector<ShopSetup> DemoShops();

}  // namespace rongfan::marketsim
