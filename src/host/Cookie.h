#pragma once
// One cookie: the form a store keeps it in, which requests it applies to, and
// how a server's Set-Cookie line becomes one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rongfan {

struct Cookie {
    std::string domain;  // ".taobao.com" matches subdomains; "a.taobao.com" matches that host only
    bool includeSubdomains = false;
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    std::int64_t expires = 0;  // seconds since the epoch, 0 for a session cookie
    std::string name;
    std::string value;
};

// Whether a cookie for `cookieDomain` (leading dot = subdomains too) applies to `host`;
// case-insensitive. An address made of digits (IPv4) or brackets (IPv6) only matches itself.
bool CookieDomainMatches(std::string_view cookieDomain, bool includeSubdomains, std::string_view host);
// Whether a cookie with path `cookiePath` applies to the request path `requestPath`:
// equal, or a prefix that ends at a "/" of the request path.
bool CookiePathMatches(std::string_view cookiePath, std::string_view requestPath);

// Brings a cookie into the form the store keeps: the domain lower-case, with a
// leading dot exactly when it includes subdomains, a path that begins with "/".
// False for a cookie that cannot be kept safely: an empty name or domain, or
// bytes that would break the Cookie header or cookies.txt.
bool NormaliseCookie(Cookie& cookie);

// Whether a server at `host` (lower-case) may set cookies at all: not a name
// with a leading dot or an empty label, and not a public suffix ("com",
// "com.cn"), which would make its cookies every site's.
bool HostMaySetCookies(std::string_view host);

// The cookie a Set-Cookie line (with or without its "Set-Cookie:") from `host`
// (lower-case), answering `requestPath`, asks for, in stored form; nothing when
// it is malformed or not `host`'s to set. A cookie without a Domain attribute
// belongs to `host` alone; a Domain attribute must be `host` or a domain above
// it, and no public suffix. A cookie without a Path attribute belongs to the
// request path's folder. `now` (seconds since the epoch) dates Max-Age; an
// expiry in the past is kept, as 1, to tell the store to delete its copy.
std::optional<Cookie> ParseSetCookie(std::string_view host, std::string_view requestPath, std::string_view line,
                                     std::int64_t now);

}  // namespace rongfan
