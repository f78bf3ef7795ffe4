// The cookie store on what servers and cookie files may send: Set-Cookie lines
// from any host for any request path, and the same lines read as cookies.txt.
// Whatever arrives, no cookie may belong to a public suffix or a broken name, a
// host-only cookie reaches its own host alone, the limits hold, and a Cookie
// header holds exactly the name=value pairs that apply, with no control byte.
// Input: the answering host, "@@" line, the request path, "@@" line, the lines,
// "@@" line, the hosts whose Cookie header is built.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "host/CookieFile.h"
#include "host/CookieJar.h"
#include "host/CookieStore.h"
#include "host/PublicSuffix.h"
#include "support/FuzzInput.h"

namespace {

using namespace rongfan;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t nl = text.find('\n', from);
        out.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool hasControl(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

std::string bare(const std::string& domain) {
    return !domain.empty() && domain.front() == '.' ? domain.substr(1) : domain;
}

void checkStored(const std::vector<Cookie>& all) {
    FUZZ_CHECK(all.size() <= CookieLimits::Total);
    std::map<std::string, std::size_t> perDomain;
    for (const Cookie& c : all) {
        const std::string name = bare(c.domain);
        FUZZ_CHECK(!name.empty() && name.front() != '.' && name.back() != '.');
        FUZZ_CHECK(name.find("..") == std::string::npos);
        FUZZ_CHECK(lower(c.domain) == c.domain);
        FUZZ_CHECK(c.includeSubdomains == (c.domain.front() == '.'));
        FUZZ_CHECK(!IsPublicSuffix(name, c.includeSubdomains ? SuffixRule::Any : SuffixRule::Listed));
        FUZZ_CHECK(!c.name.empty() && !hasControl(c.name) && !hasControl(c.value) && !hasControl(c.path));
        FUZZ_CHECK(c.name.find_first_of("=; ") == std::string::npos && c.value.find(';') == std::string::npos);
        FUZZ_CHECK(!c.path.empty() && c.path.front() == '/');
        FUZZ_CHECK(++perDomain[name] <= CookieLimits::PerDomain);
    }
}

// The header for `host` holds each applying cookie once, and nothing else.
// The store reads the clock itself, so a cookie of `all` whose expiry falls
// within the call (a Max-Age of a second meets a second's turn now and then)
// may be in the header or not; one that had expired before it is not.
void checkHeader(CookieStore& store, const std::vector<Cookie>& all, const std::string& host) {
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    const std::string header = store.HeaderFor(host, "/", true);
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
    FUZZ_CHECK(!hasControl(header));
    std::size_t applying = 0, expiring = 0;
    for (const Cookie& c : all) {
        if (!CookieDomainMatches(c.domain, c.includeSubdomains, lower(host)) || !CookiePathMatches(c.path, "/"))
            continue;
        // A host-only cookie applies to its own host alone.
        if (!c.includeSubdomains) FUZZ_CHECK(c.domain == lower(host));
        if (c.expires != 0 && c.expires <= before) continue;
        if (c.expires != 0 && c.expires <= after)
            ++expiring;
        else
            ++applying;
    }
    const bool wellFormedHost = !host.empty() && host.front() != '.' && host.find("..") == std::string::npos;
    if (!wellFormedHost) applying = expiring = 0;
    std::size_t pairs = header.empty() ? 0 : 1;
    for (std::size_t at = header.find("; "); at != std::string::npos; at = header.find("; ", at + 2))
        ++pairs;
    FUZZ_CHECK(pairs >= applying && pairs <= applying + expiring);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> pieces = rongfan::fuzz::SplitPages(data, size);
    const std::string host = pieces[0];
    const std::string path = pieces.size() > 1 ? pieces[1] : "/";
    const std::string text = pieces.size() > 2 ? pieces[2] : "";
    std::vector<std::string> probes = pieces.size() > 3 ? lines(pieces[3]) : std::vector<std::string>{};
    // The hosts around the answering one: itself, a subdomain, its parent, with a dot in front.
    probes.push_back(host);
    probes.push_back("sub." + host);
    probes.push_back("." + host);
    if (const auto dot = host.find('.'); dot != std::string::npos) probes.push_back(host.substr(dot + 1));

    CookieStore fromServer;
    for (const std::string& line : lines(text))
        fromServer.StoreFromResponse(host, path, line);
    const std::vector<Cookie> received = fromServer.All();
    checkStored(received);
    if (!HostMaySetCookies(lower(host))) FUZZ_CHECK(received.empty());
    for (const Cookie& c : received) {
        // Set-Cookie gives the answering host's cookies or those of a domain above it.
        FUZZ_CHECK(CookieDomainMatches(c.domain, c.includeSubdomains, lower(host)));
        if (!c.includeSubdomains) FUZZ_CHECK(c.domain == lower(host));
    }
    for (const std::string& probe : probes)
        checkHeader(fromServer, received, probe);

    // The same text as a cookies file: what is stored keeps its form when stored again.
    CookieStore fromFile;
    for (const Cookie& c : ParseNetscapeCookies(text)) {
        Cookie again = c;
        FUZZ_CHECK(NormaliseCookie(again));
        FUZZ_CHECK(again.domain == c.domain && again.path == c.path && again.name == c.name);
        fromFile.Add(c);
    }
    const std::vector<Cookie> loaded = fromFile.All();
    checkStored(loaded);
    for (const std::string& probe : probes)
        checkHeader(fromFile, loaded, probe);
    return 0;
}
