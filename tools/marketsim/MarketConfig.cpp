/*
 * Turns command-line options, shop setup strings and a JSON file into one MarketConfig, then
 * checks the result. Every route ends in the same small parsers and in the shared shop-key and
 * fault-key appliers, so a key means the same in a --shop string, on the command line and in the
 * file. Each step returns a ParseResult, and the first failure stops parsing and passes its
 * message up, with the file path in front for file errors. ValidateConfig runs after parsing: it
 * fills in a redirect shop's default target and refuses hosts that clash with each other or do not
 * fit the shop's kind.
 */
#include "MarketConfig.h"

#include "Encoding.h"
#include "MarketHosts.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace rongfan::marketsim {
namespace {

using Json = nlohmann::json;

struct KindEntry {
    ShopKind kind;
    std::string_view name;
};
// KindName and ParseKind both scan this table, so one row per kind serves both directions, and a
// kind without a row prints as "?".
constexpr KindEntry kKinds[] = {
    {ShopKind::TaobaoAsync, "taobao-async"},     {ShopKind::TaobaoPlain, "taobao-plain"},
    {ShopKind::TmallAsync, "tmall-async"},       {ShopKind::TmallRenderError, "tmall-render-error"},
    {ShopKind::TmallRedirect, "tmall-redirect"},
};

// A default-built ParseResult, written {} below, counts as success; only this helper makes a
// failed one.
ParseResult Fail(std::string message) {
    return {false, std::move(message)};
}

// Accepts only a whole decimal integer that fills the entire text. from_chars takes no leading '+'
// or blanks, so "+5", " 5" and "5x" all fail, and a value outside long long fails through ec.
bool ParseInt(std::string_view text, long long& out) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// strtod needs a terminated string, so the view is copied first. The value counts only when strtod
// used up every character, so "0.5" passes and "0.5s" fails.
bool ParseDouble(std::string_view text, double& out) {
    if (text.empty()) return false;
    std::string copy(text);
    char* end = nullptr;
    out = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size();
}

// Four spellings are accepted for each truth value; anything else, including "TRUE" or an empty
// text, fails and leaves out untouched.
bool ParseBool(std::string_view text, bool& out) {
    if (text == "1" || text == "true" || text == "yes" || text == "on") return out = true, true;
    if (text == "0" || text == "false" || text == "no" || text == "off") return out = false, true;
    return false;
}

// Stores the value only when it parses and lies in 0..1, so a failed key leaves any earlier
// setting in place; "0.25" sets 0.25, while "1.5" fails.
ParseResult ParseProbability(std::string_view name, std::string_view text, std::optional<double>& out) {
    double p = 0;
    if (!ParseDouble(text, p) || p < 0 || p > 1)
        return Fail(std::string(name) + ": a probability from 0 to 1 is needed");
    out = p;
    return {};
}

// "25" or "10-50" (a deterministic pick in the range for every answer).
ParseResult ParseLatency(std::string_view text, FaultSettings& faults) {
    long long lo = 0, hi = 0;
    // Without a dash both ends take the same value, so "25" gives 25..25, while "10-50" splits at
    // the first dash. A lone "-5" is read as a range with an empty minimum, and ParseInt refuses
    // it.
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) {
        if (!ParseInt(text, lo)) return Fail("latency: milliseconds or a range MIN-MAX is needed");
        hi = lo;
    } else if (!ParseInt(text.substr(0, dash), lo) || !ParseInt(text.substr(dash + 1), hi)) {
        return Fail("latency: milliseconds or a range MIN-MAX is needed");
    }
    // The 600000 ceiling keeps both ends inside int before the casts below, and MIN above MAX is
    // refused, so "50-10" fails.
    if (lo < 0 || hi < lo || hi > 600000) return Fail("latency: 0 <= MIN <= MAX <= 600000 is needed");
    faults.latencyMinMs = static_cast<int>(lo);
    faults.latencyMaxMs = static_cast<int>(hi);
    return {};
}

// The fault switches, shared by the global options, the shop setups and the JSON file.
ParseResult ApplyFaultKey(std::string_view key, std::string_view value, FaultSettings& faults, bool& known) {
    // known starts true and is cleared only at the end. That lets callers tell an unknown key,
    // which returns ok with known false, from a known key whose value failed.
    known = true;
    if (key == "empty") return ParseProbability(key, value, faults.empty);
    if (key == "drop") return ParseProbability(key, value, faults.drop);
    if (key == "error500") return ParseProbability(key, value, faults.error500);
    if (key == "truncate") return ParseProbability(key, value, faults.truncate);
    if (key == "zero_byte" || key == "zero-byte") return ParseProbability(key, value, faults.zeroByte);
    if (key == "stall") return ParseProbability(key, value, faults.stall);
    if (key == "latency" || key == "latency_ms" || key == "latency-ms") return ParseLatency(value, faults);
    // The scope text is taken as it stands, without any check.
    if (key == "fault_on" || key == "fault-on") {
        faults.scope = std::string(value);
        return {};
    }
    known = false;
    return {};
}

struct WallEntry {
    WallKind kind;
    std::string_view name;
};
constexpr WallEntry kWalls[] = {
    {WallKind::Login, "login"}, {WallKind::Slider, "slider"}, {WallKind::Sec, "sec"}, {WallKind::Rgv587, "rgv587"}};

std::string LowerHost(std::string_view host) {
    if (host.starts_with("http://")) host.remove_prefix(7);
    while (!host.empty() && host.back() == '/')
        host.remove_suffix(1);
    std::string out(host);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Shop keys are tried first, and only the leftovers reach ApplyFaultKey. A repeated key replaces
// its earlier value, except wall=, which adds one more wall each time.
ParseResult ApplyShopKey(std::string_view key, std::string_view value, ShopSetup& shop) {
    long long n = 0;
    bool b = false;
    if (key == "kind") {
        auto kind = ParseKind(value);
        if (!kind) return Fail("unknown shop kind '" + std::string(value) + "'");
        shop.kind = *kind;
    } else if (key == "host") {
        shop.host = LowerHost(value);
    } else if (key == "items") {
        if (!ParseInt(value, n) || n < 0 || n > 1000000) return Fail("items: 0 to 1000000 is needed");
        shop.items = static_cast<int>(n);
    } else if (key == "seed") {
        if (!ParseInt(value, n) || n < 0) return Fail("seed: a whole number >= 0 is needed");
        shop.seed = static_cast<std::uint64_t>(n);
    } else if (key == "login") {
        if (!ParseBool(value, b)) return Fail("login: 0 or 1 is needed");
        shop.login = b;
    } else if (key == "name") {
        shop.name = std::string(value);
    } else if (key == "key") {
        // Only these two exact spellings are kept; ValidateConfig later refuses anything but
        // pageNo for kinds other than taobao-plain.
        if (value != "pageNo" && value != "pageNum") return Fail("key: pageNo or pageNum is needed");
        shop.pageKey = std::string(value);
    } else if (key == "target") {
        shop.target = LowerHost(value);
    } else if (key == "huge_mb" || key == "huge-mb") {
        if (!ParseInt(value, n) || n < 0 || n > 1024) return Fail("huge_mb: 0 to 1024 is needed");
        shop.hugeMb = static_cast<int>(n);
    } else if (key == "epoch") {
        if (!ParseInt(value, n) || n < 0 || n > 10000) return Fail("epoch: 0 to 10000 is needed");
        shop.epoch = static_cast<int>(n);
    } else if (key == "hostile") {
        if (!ParseBool(value, b)) return Fail("hostile: 0 or 1 is needed");
        shop.hostile = b;
    } else if (key == "layout") {
        if (value == "normal")
            shop.layout = Layout::Normal;
        else if (value == "changed")
            shop.layout = Layout::ChangedItems;
        else if (value == "changed-listing")
            shop.layout = Layout::ChangedListing;
        else
            return Fail("layout: normal, changed or changed-listing is needed");
    } else if (key == "wall") {
        WallSetup wall;
        // The wall is added only when its whole text parsed, so a bad wall leaves shop.walls as it
        // was.
        if (ParseResult r = ParseWallSetup(value, wall); !r.ok) return r;
        shop.walls.push_back(std::move(wall));
    } else if (key == "pages") {
        if (!ParseInt(value, n) || n < 0 || n > 100000000) return Fail("pages: 0 to 100000000 is needed");
        shop.claimedPages = static_cast<int>(n);
    } else {
        // An unknown key is an error here. A known fault key with a bad value returns its own
        // message instead.
        bool known = false;
        ParseResult r = ApplyFaultKey(key, value, shop.faults, known);
        if (!known) return Fail("unknown shop key '" + std::string(key) + "'");
        return r;
    }
    return {};
}

// Turns a JSON value back into the text the string parsers expect, so the file passes through the
// same checks as the command line. true and false become "1" and "0", integers keep every digit,
// and other numbers go through a default stream. Arrays, objects and null become their JSON dump
// text.
std::string JsonScalarText(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number()) {
        std::ostringstream out;
        out << v.get<double>();
        return out.str();
    }
    return v.dump();
}

// Stops at the first unknown or failing fault, and the faults applied before it stay set.
ParseResult ApplyFaultObject(const Json& object, FaultSettings& faults) {
    if (!object.is_object()) return Fail("faults: an object is needed");
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        ParseResult r = ApplyFaultKey(key, JsonScalarText(value), faults, known);
        if (!known) return Fail("unknown fault '" + key + "'");
        if (!r.ok) return r;
    }
    return {};
}

// The command-line options, with the help text made from the same table so the
// two cannot drift apart.
struct Option {
    std::string_view name;
    std::string_view argument;  // empty: a switch without argument
    std::string_view help;
    // Parses the option's value into the config; a switch gets an empty value. Options run in
    // command-line order, so a later one replaces or adds to what an earlier one set.
    std::function<ParseResult(std::string_view, MarketConfig&)> apply;
};

// The range is checked in long long before narrowing, so 3000000000 fails instead of wrapping.
// SetInt("70000", port, 0, 65535, "--port") fails with "--port: 0 to 65535 is needed".
ParseResult SetInt(std::string_view value, int& out, long long lo, long long hi, std::string_view what) {
    long long n = 0;
    if (!ParseInt(value, n) || n < lo || n > hi)
        return Fail(std::string(what) + ": " + std::to_string(lo) + " to " + std::to_string(hi) + " is needed");
    out = static_cast<int>(n);
    return {};
}

// Any value of 0 or more is accepted, fractions included, with no upper bound.
ParseResult SetSeconds(std::string_view value, double& out, std::string_view what) {
    double s = 0;
    if (!ParseDouble(value, s) || s < 0) return Fail(std::string(what) + ": seconds >= 0 are needed");
    out = s;
    return {};
}

// Only the two exact words pass; "404" sets unknownShop404, and "redirect" clears it.
ParseResult SetUnknownShop(std::string_view value, MarketConfig& c) {
    if (value != "redirect" && value != "404") return Fail("unknown shop: redirect or 404 is needed");
    c.unknownShop404 = value == "404";
    return {};
}

// Callers pass only fault keys here, so the known flag is not looked at.
ParseResult GlobalFault(std::string_view key, std::string_view value, MarketConfig& c) {
    bool known = false;
    return ApplyFaultKey(key, value, c.faults, known);
}

// Built on the first call and kept for the life of the program. ParseArguments matches against
// this table and HelpText prints it in this order.
const std::vector<Option>& Options() {
    static const std::vector<Option> options = {
        {"--port", "N", "listen on 127.0.0.1 port N (default 0: a free port); the port is the first line of stdout",
         [](std::string_view v, MarketConfig& c) { return SetInt(v, c.port, 0, 65535, "--port"); }},
        {"--lifetime", "SECONDS", "exit after this many seconds (default: serve until stopped or the parent exits)",
         [](std::string_view v, MarketConfig& c) { return SetSeconds(v, c.lifetimeSeconds, "--lifetime"); }},
        {"--threads", "N", "threads kept waiting for new connections (default 16); every open connection has its own",
         [](std::string_view v, MarketConfig& c) { return SetInt(v, c.threads, 1, 1024, "--threads"); }},
        {"--seed", "N", "seed of the session cookie and of the global fault decisions (default 1)",
         [](std::string_view v, MarketConfig& c) {
             long long n = 0;
             if (!ParseInt(v, n) || n < 0) return Fail("--seed: a whole number >= 0 is needed");
             c.seed = static_cast<std::uint64_t>(n);
             return ParseResult{};
         }},
        {"--shop", "SPEC",
         "add a shop: kind=K,host=H[,items=N][,seed=S][,login=1][,name=NAME][,key=pageNo|pageNum][,target=HOST]"
         "[,huge_mb=MB][,pages=N][,latency=MS|MIN-MAX][,empty=P][,drop=P][,error500=P][,truncate=P][,zero_byte=P]"
         "[,stall=P][,fault_on=TEXT]; kinds: taobao-async, taobao-plain, tmall-async, tmall-render-error, "
         "tmall-redirect (repeatable)",
         [](std::string_view v, MarketConfig& c) {
             // The shop is added only when its whole setup parsed, so a failed --shop leaves shops
             // unchanged.
             ShopSetup shop;
             ParseResult r = ParseShopSetup(v, shop);
             if (r.ok) c.shops.push_back(std::move(shop));
             return r;
         }},
        {"--config", "FILE", "read settings and shops from a JSON file (format in tools/marketsim/README.md)",
         [](std::string_view v, MarketConfig& c) { return LoadConfigFile(std::string(v), c); }},
        {"--demo", "", "add the demo shops (one of every kind, all requiring login)",
         [](std::string_view, MarketConfig& c) {
             // Demo shops are appended after any shops already given, so shops named earlier on
             // the command line come first.
             for (ShopSetup& s : DemoShops())
                 c.shops.push_back(std::move(s));
             return ParseResult{};
         }},
        {"--dump-expected", "", "print the expected result rows of every shop as JSON on stdout and exit",
         [](std::string_view, MarketConfig& c) {
             c.dumpExpected = true;
             return ParseResult{};
         }},
        {"--expected-file", "FILE", "write the expected result rows to FILE before serving",
         [](std::string_view v, MarketConfig& c) {
             c.expectedFile = std::string(v);
             return ParseResult{};
         }},
        {"--request-log", "FILE", "append one JSON line per request to FILE (time, address, cookie, status, size)",
         [](std::string_view v, MarketConfig& c) {
             c.requestLog = std::string(v);
             return ParseResult{};
         }},
        {"--auto-login", "", "the login page logs in at once (sets the session cookie and redirects back)",
         [](std::string_view, MarketConfig& c) {
             c.autoLogin = true;
             return ParseResult{};
         }},
        {"--login-host", "HOST", "host of the login page (default login.taobao.com)",
         [](std::string_view v, MarketConfig& c) {
             // The login host is normalised like shop hosts, since ValidateConfig reserves it by
             // exact lower-case name.
             c.loginHost = LowerHost(v);
             return ParseResult{};
         }},
        {"--login-expires", "N", "a session is good for N requests to pages that need login (default 0: for ever)",
         [](std::string_view v, MarketConfig& c) {
             return SetInt(v, c.loginExpiresAfter, 0, 1000000000, "--login-expires");
         }},
        {"--latency-ms", "MS|MIN-MAX", "delay every answer by MS, or by a deterministic pick from MIN to MAX",
         [](std::string_view v, MarketConfig& c) { return ParseLatency(v, c.faults); }},
        {"--empty", "P", "probability of an empty answer (200, no body)",
         [](std::string_view v, MarketConfig& c) { return GlobalFault("empty", v, c); }},
        {"--drop", "P", "probability of a dropped connection (closed before any byte of the answer)",
         [](std::string_view v, MarketConfig& c) { return GlobalFault("drop", v, c); }},
        {"--error500", "P", "probability of a 500 answer with an error page",
         [](std::string_view v, MarketConfig& c) { return GlobalFault("error500", v, c); }},
        {"--truncate", "P", "probability of a truncated body (full length announced, half sent, then closed)",
         [](std::string_view v, MarketConfig& c) { return GlobalFault("truncate", v, c); }},
        {"--zero-byte", "P", "probability of a zero byte inserted in the middle of the body",
         [](std::string_view v, MarketConfig& c) { return GlobalFault("zero_byte", v, c); }},
        {"--stall", "P", "probability of a stall: nothing is sent for --stall-seconds, then the connection closes",
         [](std::string_view v, MarketConfig& c) { return GlobalFault("stall", v, c); }},
        {"--stall-seconds", "S", "how long a stall holds the connection (default 65, above a 60 s client limit)",
         [](std::string_view v, MarketConfig& c) { return SetSeconds(v, c.stallSeconds, "--stall-seconds"); }},
        {"--idle-timeout", "SECONDS", "close a kept connection that sends no request for this long (default 5)",
         [](std::string_view v, MarketConfig& c) { return SetSeconds(v, c.idleTimeoutSeconds, "--idle-timeout"); }},
        {"--rtt", "MS", "every answer costs one network round trip of MS milliseconds (default 0)",
         [](std::string_view v, MarketConfig& c) { return SetInt(v, c.rttMs, 0, 600000, "--rtt"); }},
        {"--connect-rtts", "K",
         "a new connection costs K round trips before its first answer (default 1; 3 stands for TLS)",
         [](std::string_view v, MarketConfig& c) { return SetInt(v, c.connectRtts, 0, 100, "--connect-rtts"); }},
        {"--max-conns", "N",
         "refuse (close at once) a client's connections past N open at once (default 0: no bound); logged as refused",
         [](std::string_view v, MarketConfig& c) { return SetInt(v, c.maxConnsPerClient, 0, 1000000, "--max-conns"); }},
        {"--wall", "KIND[:TRIGGER]",
         "serve a wall (repeatable): login, slider, sec or rgv587, with after=N, rate=R, on=TEXT, for=T "
         "(see the README)",
         [](std::string_view v, MarketConfig& c) {
             // As with --shop, the wall is added only when its text parsed without error.
             WallSetup wall;
             ParseResult r = ParseWallSetup(v, wall);
             if (r.ok) c.walls.push_back(std::move(wall));
             return r;
         }},
        {"--auto-pass", "SECONDS", "every wall comes down by itself this long after it went up (default 0: never)",
         [](std::string_view v, MarketConfig& c) { return SetSeconds(v, c.autoPassSeconds, "--auto-pass"); }},
        {"--unknown-shop", "redirect|404",
         "what a marketplace host of no shop answers: a redirect to the no-shop page (default) or 404 Not Found",
         [](std::string_view v, MarketConfig& c) { return SetUnknownShop(v, c); }},
        {"--fault-on", "TEXT", "fault only addresses that contain TEXT (e.g. detailskip or pageNo=2)",
         [](std::string_view v, MarketConfig& c) { return GlobalFault("fault_on", v, c); }},
        {"--help", "", "show this text and exit",
         [](std::string_view, MarketConfig& c) {
             // Only a flag is set here and parsing goes on, so a bad option later on the line
             // still fails.
             c.help = true;
             return ParseResult{};
         }},
    };
    return options;
}

}  // namespace

// Fills each unset switch of this shop's faults from base, so a shop overrides only the switches
// it names. Latency is copied as a pair, decided by the minimum alone, so both ends always come
// from the same source.
FaultSettings FaultSettings::Over(const FaultSettings& base) const {
    FaultSettings out = *this;
    if (!out.empty) out.empty = base.empty;
    if (!out.drop) out.drop = base.drop;
    if (!out.error500) out.error500 = base.error500;
    if (!out.truncate) out.truncate = base.truncate;
    if (!out.zeroByte) out.zeroByte = base.zeroByte;
    if (!out.stall) out.stall = base.stall;
    if (!out.latencyMinMs) {
        out.latencyMinMs = base.latencyMinMs;
        out.latencyMaxMs = base.latencyMaxMs;
    }
    if (!out.scope) out.scope = base.scope;
    return out;
}

std::string_view WallName(WallKind kind) {
    for (const WallEntry& e : kWalls)
        if (e.kind == kind) return e.name;
    return "?";
}

// The kind is the text before the first colon. Triggers after it are separated by ',' or '+', and
// empty pieces are skipped, so "slider:after=5+rate=2" sets both after and rate. A piece without
// '=' gets an empty value, which every key refuses. Fields the text does not name keep whatever
// value wall already had.
ParseResult ParseWallSetup(std::string_view text, WallSetup& wall) {
    const auto colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    bool known = false;
    for (const WallEntry& e : kWalls)
        if (e.name == name) {
            wall.kind = e.kind;
            known = true;
        }
    if (!known) return Fail("wall: '" + std::string(name) + "' is not login, slider, sec or rgv587");
    // With no colon there are no triggers, and the wall keeps its default trigger fields.
    std::string_view rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    while (!rest.empty()) {
        const auto end = rest.find_first_of(",+");
        const std::string_view part = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (part.empty()) continue;
        const auto eq = part.find('=');
        const std::string_view key = part.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
        long long n = 0;
        double d = 0;
        if (key == "after") {
            if (!ParseInt(value, n) || n < 1 || n > 1000000000) return Fail("wall after=: 1 or more is needed");
            wall.after = static_cast<int>(n);
        } else if (key == "rate") {
            if (!ParseDouble(value, d) || d <= 0) return Fail("wall rate=: requests per second above 0 are needed");
            wall.rate = d;
        } else if (key == "on") {
            if (value.empty()) return Fail("wall on=: a text is needed");
            wall.on = std::string(value);
        } else if (key == "for") {
            if (!ParseDouble(value, d) || d <= 0) return Fail("wall for=: seconds above 0 are needed");
            // The kind is always set before any trigger is read, so this check can refuse for= on
            // every wall kind except rgv587.
            if (wall.kind != WallKind::Rgv587) return Fail("wall for=: only an rgv587 wall ends by itself");
            wall.forSeconds = d;
        } else {
            return Fail("wall: unknown trigger '" + std::string(part) + "' (after=N, rate=R, on=TEXT, for=T)");
        }
    }
    return {};
}

std::string_view KindName(ShopKind kind) {
    for (const KindEntry& e : kKinds)
        if (e.kind == kind) return e.name;
    return "?";
}

std::optional<ShopKind> ParseKind(std::string_view name) {
    for (const KindEntry& e : kKinds)
        if (e.name == name) return e.kind;
    return std::nullopt;
}

// Splits at commas only, so inside a --shop string several wall triggers must be joined with '+'.
// Each KEY=VALUE is applied at once, and the first failure returns with shop partly filled. kind
// and host are checked only after every part: "host=a.taobao.com,items=x" reports the items error,
// not the missing kind.
ParseResult ParseShopSetup(std::string_view setup, ShopSetup& shop) {
    bool sawKind = false, sawHost = false;
    while (!setup.empty()) {
        const auto comma = setup.find(',');
        std::string_view part = setup.substr(0, comma);
        setup = comma == std::string_view::npos ? std::string_view() : setup.substr(comma + 1);
        if (part.empty()) continue;
        const auto eq = part.find('=');
        if (eq == std::string_view::npos) return Fail("shop: '" + std::string(part) + "' is not KEY=VALUE");
        const std::string_view key = part.substr(0, eq), value = part.substr(eq + 1);
        sawKind |= key == "kind";
        sawHost |= key == "host";
        ParseResult r = ApplyShopKey(key, value, shop);
        if (!r.ok) return r;
    }
    // A shop may name kind or host more than once; the last value stays.
    if (!sawKind || !sawHost) return Fail("shop: kind= and host= are needed");
    return {};
}

ParseResult LoadConfigFile(const std::string& path, MarketConfig& config) {
    std::ifstream in(path);
    if (!in) return Fail("cannot read " + path);
    // The false argument makes a parse error come back as a discarded value instead of an
    // exception.
    Json root = Json::parse(in, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return Fail(path + ": not a JSON object");
    // Each top-level key is applied straight into config. On a failure, config keeps every setting
    // read before it.
    for (const auto& [key, value] : root.items()) {
        const std::string text = JsonScalarText(value);
        ParseResult r;
        if (key == "port")
            r = SetInt(text, config.port, 0, 65535, "port");
        else if (key == "lifetime")
            r = SetSeconds(text, config.lifetimeSeconds, "lifetime");
        else if (key == "threads")
            r = SetInt(text, config.threads, 1, 1024, "threads");
        else if (key == "seed") {
            long long n = 0;
            if (!ParseInt(text, n) || n < 0)
                r = Fail("seed: a whole number >= 0 is needed");
            else
                config.seed = static_cast<std::uint64_t>(n);
        } else if (key == "auto_login") {
            // ParseBool writes into autoLogin only when the text is one of its accepted spellings.
            if (!ParseBool(text, config.autoLogin)) r = Fail("auto_login: true or false is needed");
        } else if (key == "login_host")
            config.loginHost = LowerHost(text);
        else if (key == "login_expires")
            r = SetInt(text, config.loginExpiresAfter, 0, 1000000000, "login_expires");
        else if (key == "idle_timeout")
            r = SetSeconds(text, config.idleTimeoutSeconds, "idle_timeout");
        else if (key == "rtt_ms")
            r = SetInt(text, config.rttMs, 0, 600000, "rtt_ms");
        else if (key == "connect_rtts")
            r = SetInt(text, config.connectRtts, 0, 100, "connect_rtts");
        else if (key == "max_conns")
            r = SetInt(text, config.maxConnsPerClient, 0, 1000000, "max_conns");
        else if (key == "stall_seconds")
            r = SetSeconds(text, config.stallSeconds, "stall_seconds");
        else if (key == "request_log")
            config.requestLog = text;
        else if (key == "latency_ms")
            r = ParseLatency(text, config.faults);
        else if (key == "auto_pass")
            r = SetSeconds(text, config.autoPassSeconds, "auto_pass");
        else if (key == "unknown_shop")
            r = SetUnknownShop(text, config);
        else if (key == "walls") {
            if (!value.is_array()) return Fail(path + ": walls: an array of texts is needed");
            // A failing entry breaks out of the loop, keeping the walls before it, and the check
            // at the end of this key's step returns the error with the path.
            for (const Json& w : value) {
                WallSetup wall;
                r = ParseWallSetup(JsonScalarText(w), wall);
                if (!r.ok) break;
                config.walls.push_back(std::move(wall));
            }
        } else if (key == "faults")
            r = ApplyFaultObject(value, config.faults);
        else if (key == "shops") {
            if (!value.is_array()) return Fail("shops: an array is needed");
            for (const Json& s : value) {
                if (!s.is_object()) return Fail("shops: every shop is an object");
                ShopSetup shop;
                bool sawKind = false, sawHost = false;
                for (const auto& [sk, sv] : s.items()) {
                    ParseResult sr;
                    // A shop's "wall" may be a single text or an array of texts; each array entry
                    // is added as its own wall through the same shop key.
                    if (sk == "faults")
                        sr = ApplyFaultObject(sv, shop.faults);
                    else if (sk == "wall" && sv.is_array())
                        for (const Json& w : sv) {
                            sr = ApplyShopKey(sk, JsonScalarText(w), shop);
                            if (!sr.ok) break;
                        }
                    else
                        sr = ApplyShopKey(sk, JsonScalarText(sv), shop);
                    if (!sr.ok) return Fail(path + ": " + sr.error);
                    sawKind |= sk == "kind";
                    sawHost |= sk == "host";
                }
                // As with a --shop string, kind and host are checked only after all of the shop's
                // keys are applied.
                if (!sawKind || !sawHost) return Fail("shops: kind and host are needed");
                config.shops.push_back(std::move(shop));
            }
        } else
            r = Fail("unknown setting '" + key + "'");
        // Keys that only store text, such as login_host or request_log, leave r ok and pass
        // through here.
        if (!r.ok) return Fail(path + ": " + r.error);
    }
    return {};
}

// Reads argv from index 1. A "--name=value" argument is split at its first '='; otherwise an
// option that needs a value takes the next argument whole, even one that starts with "--".
// "--port=0" and "--port 0" reach the same apply with "0".
ParseResult ParseArguments(int argc, const char* const* argv, MarketConfig& config) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view inlineValue;
        bool hasInline = false;
        // Only arguments that start with "--" are split, so a stray "a=b" is looked up whole and
        // reported as an unknown option.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInline = true;
        }
        const Option* found = nullptr;
        for (const Option& o : Options())
            if (o.name == arg) found = &o;
        if (!found) return Fail("unknown option '" + std::string(arg) + "' (see --help)");
        std::string_view value;
        if (!found->argument.empty()) {
            if (hasInline)
                value = inlineValue;
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return Fail(std::string(arg) + " needs " + std::string(found->argument));
        } else if (hasInline) {
            return Fail(std::string(arg) + " takes no value");
        }
        ParseResult r = found->apply(value, config);
        if (!r.ok) return r;
    }
    return {};
}

// Takes config by non-const reference because it writes a redirect shop's default target. Hosts
// and redirect targets share one claim set across all shops, so a target equal to another shop's
// host fails as declared twice.
ParseResult ValidateConfig(MarketConfig& config) {
    std::set<std::string> hosts;
    const std::set<std::string, std::less<>> reserved = {
        std::string(hosts::TaobaoItem),  std::string(hosts::TmallItem),
        std::string(hosts::TmallHkItem), std::string(hosts::Counter),
        std::string(hosts::DetailSkip),  std::string(hosts::TmallRating),
        std::string(hosts::RateCounter), std::string(hosts::NoShop),
        std::string(hosts::Security),    config.loginHost};
    // Refuses an empty host, a host holding '/', ':', '?', '#' or a blank, a marketplace or login
    // host, any "pass." host, and a host claimed before.
    auto claim = [&](const std::string& host) -> ParseResult {
        if (host.empty() || host.find_first_of("/:?# ") != std::string::npos)
            return Fail("'" + host + "' is not a host name");
        if (reserved.count(host) || host.starts_with("pass."))
            return Fail("host " + host + " is taken by the marketplace");
        if (!hosts.insert(host).second) return Fail("host " + host + " is declared twice");
        return {};
    };
    for (ShopSetup& shop : config.shops) {
        // A host containing the Taobao domain counts as Taobao even if it also holds the Tmall
        // marker, so a Tmall shop's host must avoid the Taobao domain entirely.
        const bool taobaoHost = shop.host.find(hosts::TaobaoDomain) != std::string::npos;
        const bool tmallHost = !taobaoHost && shop.host.find(hosts::TmallMarker) != std::string::npos;
        if (IsTaobaoKind(shop.kind) && !taobaoHost)
            return Fail(shop.host + ": a Taobao shop's host must contain " + std::string(hosts::TaobaoDomain));
        if (!IsTaobaoKind(shop.kind) && !tmallHost)
            return Fail(shop.host + ": a Tmall shop's host must contain " + std::string(hosts::TmallMarker) +
                        " and not " + std::string(hosts::TaobaoDomain));
        if (ParseResult r = claim(shop.host); !r.ok) return r;
        // The home page's title is "首页-<name>-..." and the program's report title ends at the next dash.
        if (shop.name.find('-') != std::string::npos || shop.name.find_first_of("\"<>&") != std::string::npos)
            return Fail(shop.host + ": a shop name may not hold '-', quotes, '<', '>' or '&'");
        if (!FitsGbk(shop.name)) return Fail(shop.host + ": the shop name has characters GBK cannot write");
        if (shop.kind == ShopKind::TmallRedirect) {
            if (shop.target.empty()) {
                // The default target inserts "-new" before the first dot, so "old.tmall.com"
                // becomes "old-new.tmall.com".
                const auto dot = shop.host.find('.');
                shop.target = shop.host.substr(0, dot) + "-new" + shop.host.substr(dot);
            }
            // sameBase holds when both the host and the target contain the Tmall domain, or
            // neither does.
            const bool sameBase = (shop.host.find(hosts::TmallDomain) != std::string::npos) ==
                                  (shop.target.find(hosts::TmallDomain) != std::string::npos);
            if (shop.target.find(hosts::TmallMarker) == std::string::npos || !sameBase)
                return Fail(shop.target + ": the redirect target must be a Tmall host with the same item host as " +
                            shop.host);
            if (ParseResult r = claim(shop.target); !r.ok) return r;
        } else if (!shop.target.empty()) {
            return Fail(shop.host + ": target= is for tmall-redirect shops only");
        }
        // Every kind except taobao-plain must keep the page key pageNo.
        if (shop.kind != ShopKind::TaobaoPlain && shop.pageKey != "pageNo")
            return Fail(shop.host + ": key= is for taobao-plain shops only");
    }
    return {};
}

// Each option's head is padded to column 28; a head of 28 characters or more is followed by a line
// break and the padding instead. The help text is then wrapped into pieces of at most 82
// characters, so no line passes column 110.
std::string HelpText() {
    std::string out =
        "marketsim: a simulated Taobao/Tmall marketplace on 127.0.0.1 for tests, benchmarks and the demo.\n"
        "It answers proxy-style requests (GET http://host/path HTTP/1.0) and requests with a Host header alike;\n"
        "point a client at it with http_proxy=http://127.0.0.1:PORT. It exits when its parent process exits.\n\n"
        "Usage: marketsim [options]\n\nOptions (--name=value works too):\n";
    for (const Option& o : Options()) {
        std::string head = "  " + std::string(o.name);
        if (!o.argument.empty()) head += " " + std::string(o.argument);
        out += head;
        out += head.size() < 28 ? std::string(28 - head.size(), ' ') : std::string("\n") + std::string(28, ' ');
        // Wrap the description at 110 columns, breaking after commas or blanks.
        std::string_view help = o.help;
        // Each round cuts after the last blank or comma at index 81 or before, keeps a comma on
        // the line and drops blanks at the cut. With no such place it cuts hard after 82
        // characters.
        while (help.size() > 82) {
            std::size_t cut = help.find_last_of(" ,", 81);
            if (cut == std::string_view::npos) cut = 81;
            std::string_view line = help.substr(0, cut + 1);
            while (line.ends_with(' '))
                line.remove_suffix(1);
            out += std::string(line) + "\n" + std::string(28, ' ');
            help.remove_prefix(cut + 1);
            while (!help.empty() && help.front() == ' ')
                help.remove_prefix(1);
        }
        out += std::string(help) + "\n";
    }
    // The closing note is joined as plain text, not passed through the wrapping above.
    out += "\nProbabilities P are 0 to 1; a decision depends on the seed, the address and how often that address\n"
           "was asked before, so the same run of requests meets the same faults. Shop keys override the global\n"
           "fault options for that shop's pages, items and services.\n";
    return out;
}

// Parses the fixed setup strings on every call and returns fresh shops. The parse result is not
// checked, so each string here must stay a valid setup. Only the pagenum shop uses pageNum, and
// the redirect shop names its target explicitly.
std::vector<ShopSetup> DemoShops() {
    static const char* const setups[] = {
        "kind=taobao-async,host=demo-async.taobao.com,items=120,seed=11,login=1",
        "kind=taobao-plain,host=demo-plain.taobao.com,items=60,seed=12,login=1",
        "kind=taobao-plain,host=demo-pagenum.taobao.com,items=50,seed=13,login=1,key=pageNum",
        "kind=tmall-async,host=demo.tmall.com,items=150,seed=14,login=1",
        "kind=tmall-async,host=demo.tmall.hk,items=80,seed=15,login=1",
        "kind=tmall-render-error,host=demo-error.tmall.com,items=130,seed=16,login=1",
        "kind=tmall-redirect,host=demo-old.tmall.com,items=70,seed=17,login=1,target=demo-new.tmall.com",
    };
    std::vector<ShopSetup> out;
    for (const char* s : setups) {
        ShopSetup shop;
        ParseShopSetup(s, shop);
        out.push_back(std::move(shop));
    }
    return out;
}

}  // namespace rongfan::marketsim
