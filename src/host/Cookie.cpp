/*
 * Parses Set-Cookie header lines into Cookie values and decides whether a stored cookie applies to
 * a host and path. ParseSetCookie splits the name=value pair from its attributes, resolves Domain,
 * Path, Max-Age and Expires against the requesting host and time, then passes the result through
 * NormaliseCookie, which also checks cookies from other sources. Domains are kept lower-case with
 * a leading dot exactly when subdomains match, and public suffixes are refused as cookie domains.
 * CookieDomainMatches and CookiePathMatches match a stored cookie against a request's host and
 * path.
 */
#include "host/Cookie.h"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "host/PublicSuffix.h"

namespace rongfan {

namespace {

// ASCII only, so UTF-8 bytes pass unchanged and the result does not depend on the locale.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string toLower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool endsWithIgnoreCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && equalsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

std::string_view trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view stripLeadingDots(std::string_view s) {
    while (!s.empty() && s.front() == '.')
        s.remove_prefix(1);
    return s;
}

bool isIpAddress(std::string_view host) {
    // Any colon or bracket is taken as an IPv6 literal without further parsing; dotted IPv4 is
    // checked with inet_pton.
    if (host.find(':') != std::string_view::npos || host.find('[') != std::string_view::npos) return true;
    in_addr addr{};
    return inet_pton(AF_INET, std::string(host).c_str(), &addr) == 1;
}

bool hasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Rejects C0 controls and DEL; bytes from 0x80 up, as in UTF-8, pass.
        return u < 0x20 || u == 0x7f;
    });
}

// The stored form of a domain: lower-case, one leading dot exactly when subdomains match too.
std::string storedDomain(std::string_view domain, bool includeSubdomains) {
    const bool hadDot = !domain.empty() && domain.front() == '.';
    std::string bare = toLower(stripLeadingDots(domain));
    // Example: ("..Shop.Example.com", false) gives ".shop.example.com", since a leading dot alone
    // asks for subdomains; an IP address never gets the dot.
    if (!(includeSubdomains || hadDot) || bare.empty() || isIpAddress(bare)) return bare;
    bare.insert(bare.begin(), '.');
    return bare;
}

// The folder of a request path, the default path of a cookie set without one.
std::string defaultPath(std::string_view requestPath) {
    // Example: "/a/b/page?x=1/y" loses its query first and gives "/a/b"; "/page" and "" give "/".
    if (requestPath.empty() || requestPath.front() != '/') return "/";
    const auto q = requestPath.find('?');
    if (q != std::string_view::npos) requestPath = requestPath.substr(0, q);
    const auto slash = requestPath.rfind('/');
    if (slash == 0 || slash == std::string_view::npos) return "/";
    return std::string(requestPath.substr(0, slash));
}

// Only a '-' sign is accepted, and only when the whole trimmed text is a number; from_chars fails
// on overflow, so the parse fails.
bool parseInt64(std::string_view s, std::int64_t& out) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') return false;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size() && !s.empty();
}

}  // namespace

// Checks and rewrites `c` in place; when the public-suffix check refuses it, domain and
// includeSubdomains have already been rewritten.
bool NormaliseCookie(Cookie& c) {
    const std::string bare = toLower(stripLeadingDots(c.domain));
    if (bare.empty() || c.name.empty()) return false;
    if (hasControl(bare) || hasControl(c.path) || hasControl(c.name) || hasControl(c.value)) return false;
    if (bare.find_first_of(" ;,/") != std::string::npos || c.path.find(';') != std::string::npos) return false;
    // A name with "=" or ";", or a value with ";", would change what the Cookie header says.
    if (c.name.find_first_of("=; ") != std::string::npos || c.value.find(';') != std::string::npos) return false;
    // Every label must hold something, and no cookie may belong to a public
    // suffix: a domain cookie not to any name of one label either.
    if (bare.back() == '.' || bare.find("..") != std::string::npos) return false;
    c.domain = storedDomain(c.domain, c.includeSubdomains);
    // Recomputed from the stored form, so an IP address comes back host-only even if subdomains
    // were asked for.
    c.includeSubdomains = c.domain.front() == '.';
    if (IsPublicSuffix(bare, c.includeSubdomains ? SuffixRule::Any : SuffixRule::Listed)) return false;
    if (c.path.empty() || c.path.front() != '/')
        c.path.assign(1, '/');  // (assigning the literal trips a false -Wrestrict in GCC 12)
    return true;
}

bool CookieDomainMatches(std::string_view cookieDomain, bool includeSubdomains, std::string_view host) {
    const bool hadDot = !cookieDomain.empty() && cookieDomain.front() == '.';
    const std::string_view bare = stripLeadingDots(cookieDomain);
    if (bare.empty() || host.empty()) return false;
    // An exact match ignores case and needs no subdomain flag.
    if (equalsIgnoreCase(bare, host)) return true;
    if (!(includeSubdomains || hadDot) || isIpAddress(host)) return false;
    // Example: ".example.com" matches "a.example.com" but not "badexample.com", because the
    // character before the suffix must be a dot.
    return host.size() > bare.size() && endsWithIgnoreCase(host, bare) && host[host.size() - bare.size() - 1] == '.';
}

bool CookiePathMatches(std::string_view cookiePath, std::string_view requestPath) {
    if (requestPath.empty()) requestPath = "/";
    if (cookiePath.empty()) cookiePath = "/";
    if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
    // Example: path "/shop" matches "/shop" and "/shop/list" but not "/shopping"; "/shop/" matches
    // anything under it.
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

bool HostMaySetCookies(std::string_view host) {
    if (host.empty() || host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos)
        return false;
    // A host that is itself a listed public suffix may not set cookies.
    return !IsPublicSuffix(toLower(host), SuffixRule::Listed);
}

std::optional<Cookie> ParseSetCookie(std::string_view host, std::string_view requestPath, std::string_view line,
                                     std::int64_t now) {
    if (!HostMaySetCookies(host)) return std::nullopt;
    line = trim(line);
    // The "Set-Cookie:" prefix is optional and case-insensitive, so whole header lines and bare
    // values both parse.
    if (line.size() >= 11 && equalsIgnoreCase(line.substr(0, 11), "set-cookie:")) line = trim(line.substr(11));

    const auto semi = line.find(';');
    const std::string_view pair = line.substr(0, semi);
    std::string_view attributes = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
    const auto eq = pair.find('=');
    // A pair without '=' is dropped outright, not read as a name with an empty value.
    if (eq == std::string_view::npos) return std::nullopt;
    Cookie c;
    c.name = std::string(trim(pair.substr(0, eq)));
    c.value = std::string(trim(pair.substr(eq + 1)));
    if (c.name.empty()) return std::nullopt;

    const std::string lowerHost = toLower(host);
    std::string domainAttr;
    bool haveDomain = false;
    bool havePath = false;
    bool haveMaxAge = false;
    std::int64_t maxAgeExpiry = 0;
    std::int64_t dateExpiry = 0;
    const std::int64_t at = now;

    while (!attributes.empty()) {
        const auto next = attributes.find(';');
        const std::string_view item = attributes.substr(0, next);
        attributes = next == std::string_view::npos ? std::string_view() : attributes.substr(next + 1);
        const auto ieq = item.find('=');
        const std::string_view key = trim(item.substr(0, ieq));
        const std::string_view val = ieq == std::string_view::npos ? std::string_view() : trim(item.substr(ieq + 1));
        // Attribute names ignore case, unknown ones are skipped, and a later repeat overrides an
        // earlier one.
        if (equalsIgnoreCase(key, "domain")) {
            const std::string_view d = stripLeadingDots(val);
            // An empty Domain is ignored, leaving a host-only cookie.
            if (!d.empty()) {
                domainAttr = toLower(d);
                haveDomain = true;
            }
        } else if (equalsIgnoreCase(key, "path")) {
            if (!val.empty() && val.front() == '/') {
                c.path = std::string(val);
                havePath = true;
            }
        } else if (equalsIgnoreCase(key, "max-age")) {
            std::int64_t seconds = 0;
            if (parseInt64(val, seconds)) {
                haveMaxAge = true;
                constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
                // A non-positive Max-Age gives expiry 1, a time already past; large values stop at
                // the int64 maximum instead of overflowing.
                if (seconds <= 0)
                    maxAgeExpiry = 1;  // already past: deletes the stored copy
                else
                    maxAgeExpiry = seconds > latest - at ? latest : at + seconds;
            }
        } else if (equalsIgnoreCase(key, "expires")) {
            const std::string text(val);
            const time_t t = curl_getdate(text.c_str(), nullptr);
            // curl_getdate returns -1 for text it cannot read, which is ignored; dates at or
            // before the epoch become 1.
            if (t != -1) dateExpiry = t <= 0 ? 1 : static_cast<std::int64_t>(t);
        } else if (equalsIgnoreCase(key, "secure")) {
            c.secure = true;
        } else if (equalsIgnoreCase(key, "httponly")) {
            c.httpOnly = true;
        }
    }

    // A server may only set cookies for its own domain or a parent of it, never
    // for an unrelated site or a public suffix. As in browsers, a name of one
    // label that is the host itself ("localhost") gives a host-only cookie.
    if (haveDomain && !CookieDomainMatches(domainAttr, true, lowerHost)) return std::nullopt;
    if (haveDomain && IsPublicSuffix(domainAttr, SuffixRule::Any)) {
        // A public-suffix domain is kept only when it is the host itself, and then as a host-only
        // cookie.
        if (domainAttr != lowerHost) return std::nullopt;
        haveDomain = false;
    }
    if (haveDomain) {
        c.domain = "." + domainAttr;
        c.includeSubdomains = true;
    } else {
        c.domain = lowerHost;
        c.includeSubdomains = false;
    }
    if (!havePath) c.path = defaultPath(requestPath);
    // Max-Age wins over Expires whatever their order; with neither, expires stays 0.
    c.expires = haveMaxAge ? maxAgeExpiry : dateExpiry;
    if (!NormaliseCookie(c)) return std::nullopt;
    return c;
}

}  // namespace rongfan
