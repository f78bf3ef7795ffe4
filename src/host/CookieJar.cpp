/*
 * Keeps cookies in one list ordered from least to most recently used, plus two indexes of list
 * iterators into it. m_byKey finds a cookie by domain, path and name; m_byDomain groups cookies
 * under their domain without the leading dot. Put, touch and erase keep the list and both indexes
 * in step. Header looks only in the buckets of the host and the domains above it, so its cost
 * follows those buckets, not the jar's size.
 */
#include "host/CookieJar.h"

#include <arpa/inet.h>

#include <algorithm>

namespace rongfan {
namespace {

bool isExpired(const Cookie& c, std::int64_t at) {
    return c.expires != 0 && c.expires <= at;
}

// ".a.com" and "a.com" share the bucket "a.com", so the per-domain limit counts both forms
// together.
std::string_view bareDomain(std::string_view domain) {
    return !domain.empty() && domain.front() == '.' ? domain.substr(1) : domain;
}

// Stored parts hold no control characters, so a TAB cannot make two keys meet.
std::string cookieKey(std::string_view domain, std::string_view path, std::string_view name) {
    std::string key;
    key.reserve(domain.size() + path.size() + name.size() + 2);
    key.append(domain).append(1, '\t').append(path).append(1, '\t').append(name);
    return key;
}

// A host and every domain above it: "a.b.c", "b.c", "c". An address has none above it.
std::vector<std::string_view> domainsOf(std::string_view host) {
    std::vector<std::string_view> domains{host};
    // As CookieDomainMatches tells addresses apart.
    in_addr v4{};
    if (host.find_first_of(":[") != std::string_view::npos || inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1)
        return domains;
    for (auto dot = host.find('.'); dot != std::string_view::npos; dot = host.find('.', dot + 1))
        if (dot + 1 < host.size()) domains.push_back(host.substr(dot + 1));
    return domains;
}

}  // namespace

// A limit of 0 is raised to 1, so a Put always keeps the cookie it just stored.
CookieJar::CookieJar(std::size_t perDomain, std::size_t total)
    : m_perDomain(std::max<std::size_t>(perDomain, 1)), m_total(std::max<std::size_t>(total, 1)) {}

void CookieJar::erase(Order::iterator it) {
    const auto bucket = m_byDomain.find(it->domainKey);
    if (bucket != m_byDomain.end()) {
        std::vector<Order::iterator>& entries = bucket->second;
        // Order inside a bucket carries no meaning, so the entry is swapped with the last one and
        // popped. An emptied bucket is removed, and the list entry goes last because the key is
        // built from its cookie.
        const auto at = std::find(entries.begin(), entries.end(), it);
        if (at != entries.end()) {
            *at = entries.back();
            entries.pop_back();
        }
        if (entries.empty()) m_byDomain.erase(bucket);
    }
    m_byKey.erase(cookieKey(it->cookie.domain, it->cookie.path, it->cookie.name));
    m_order.erase(it);
}

void CookieJar::touch(Order::iterator it) {
    it->used = m_clock++;
    // Moving the entry to the end with a fresh clock value keeps m_order sorted by `used`, so the
    // front is always the least recently used.
    m_order.splice(m_order.end(), m_order, it);
}

void CookieJar::dropLeastUsedOf(const std::string& domainKey) {
    const auto bucket = m_byDomain.find(domainKey);
    // Put calls this right after its new cookie pushed the bucket over the limit. That cookie
    // holds the highest `used`, so an older one is removed.
    if (bucket == m_byDomain.end() || bucket->second.empty()) return;
    // The bucket holds the limit plus one.
    erase(*std::min_element(bucket->second.begin(), bucket->second.end(),
                            [](const Order::iterator& a, const Order::iterator& b) { return a->used < b->used; }));
}

void CookieJar::Put(Cookie cookie, std::int64_t now) {
    const std::string key = cookieKey(cookie.domain, cookie.path, cookie.name);
    const auto found = m_byKey.find(key);
    // An expired cookie removes any stored copy and is never stored itself.
    if (isExpired(cookie, now)) {
        if (found != m_byKey.end()) erase(found->second);
        return;
    }
    if (found != m_byKey.end()) {
        // `created` stays, so the replacement keeps its header position, while touch makes it the
        // most recently used.
        found->second->cookie = std::move(cookie);
        touch(found->second);
        return;
    }
    std::string domainKey(bareDomain(cookie.domain));
    m_order.push_back(Entry{std::move(cookie), domainKey, m_nextCreated++, m_clock++});
    const Order::iterator it = std::prev(m_order.end());
    m_byKey.emplace(key, it);
    std::vector<Order::iterator>& bucket = m_byDomain[domainKey];
    bucket.push_back(it);
    if (bucket.size() > m_perDomain) dropLeastUsedOf(domainKey);
    // The global limit evicts from the front of m_order: the least recently stored or sent cookie
    // of any domain.
    while (m_byKey.size() > m_total)
        erase(m_order.begin());
}

void CookieJar::Remove(std::string_view domain, std::string_view path, std::string_view name) {
    const auto found = m_byKey.find(cookieKey(domain, path, name));
    if (found != m_byKey.end()) erase(found->second);
}

void CookieJar::Clear() {
    m_byKey.clear();
    m_byDomain.clear();
    m_order.clear();
}

std::vector<Cookie> CookieJar::All(std::int64_t now) const {
    std::vector<const Entry*> live;
    live.reserve(m_order.size());
    for (const Entry& e : m_order)
        if (!isExpired(e.cookie, now)) live.push_back(&e);
    // m_order is in use order, so sorting by `created` gives the oldest first.
    std::sort(live.begin(), live.end(), [](const Entry* a, const Entry* b) { return a->created < b->created; });
    std::vector<Cookie> out;
    out.reserve(live.size());
    for (const Entry* e : live)
        out.push_back(e->cookie);
    return out;
}

std::string CookieJar::Header(std::string_view host, std::string_view path, bool secure, std::int64_t now) {
    std::vector<Order::iterator> chosen;
    std::vector<Order::iterator> expired;
    for (const std::string_view domain : domainsOf(host)) {
        const auto bucket = m_byDomain.find(std::string(domain));
        if (bucket == m_byDomain.end()) continue;
        for (const Order::iterator& it : bucket->second) {
            const Cookie& c = it->cookie;
            if (isExpired(c, now)) {
                expired.push_back(it);
                continue;
            }
            if (c.secure && !secure) continue;
            if (CookieDomainMatches(c.domain, c.includeSubdomains, host) && CookiePathMatches(c.path, path))
                chosen.push_back(it);
        }
    }
    // Erased only after the loop, because erase changes the bucket vectors being walked.
    for (const Order::iterator& it : expired)
        erase(it);
    // The more specific path first, then the older, as browsers send them.
    std::sort(chosen.begin(), chosen.end(), [](const Order::iterator& a, const Order::iterator& b) {
        if (a->cookie.path.size() != b->cookie.path.size()) return a->cookie.path.size() > b->cookie.path.size();
        return a->created < b->created;
    });
    std::string header;
    for (const Order::iterator& it : chosen) {
        if (!header.empty()) header += "; ";
        header.append(it->cookie.name).append(1, '=').append(it->cookie.value);
        // Sending counts as use, so cookies sent often outlast those that are not.
        touch(it);
    }
    return header;
}

}  // namespace rongfan
