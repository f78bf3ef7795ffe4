#pragma once
// The cookies of a store, indexed so that storing one and finding those an
// address gets cost the same whether the store holds ten or thousands, and
// capped as browsers cap them: a host that sets thousands of cookies pushes out
// its own least used ones, not the work of every later request.
// Not thread-safe: CookieStore guards it.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/Cookie.h"

namespace rongfan {

struct CookieLimits {
    // Per domain (a host name or the domain a cookie covers, with or without
    // its leading dot) and in all, as Chromium keeps them.
    static constexpr std::size_t PerDomain = 180;
    static constexpr std::size_t Total = 3000;
};

class CookieJar {
public:
    explicit CookieJar(std::size_t perDomain = CookieLimits::PerDomain, std::size_t total = CookieLimits::Total);

    // `cookie` in stored form (NormaliseCookie). It replaces the one of the same
    // domain, path and name, which keeps its place in the header order; an
    // expired one removes that one instead. Over a limit, the least recently
    // stored or sent cookie of the domain (or of all) is dropped.
    void Put(Cookie cookie, std::int64_t now);
    // `domain` in stored form.
    void Remove(std::string_view domain, std::string_view path, std::string_view name);
    void Clear();
    std::size_t Size() const { return m_byKey.size(); }

    // Every unexpired cookie, oldest first.
    std::vector<Cookie> All(std::int64_t now) const;
    // The Cookie header value for a request: the matching cookies, the longer
    // path first, then the older first; they count as used. Expired cookies met
    // on the way are dropped.
    std::string Header(std::string_view host, std::string_view path, bool secure, std::int64_t now);

private:
    struct Entry {
        Cookie cookie;
        std::string domainKey;  // the bare domain: no leading dot
        std::uint64_t created = 0;
        std::uint64_t used = 0;  // when last stored or sent
    };
    using Order = std::list<Entry>;  // least recently used first

    void erase(Order::iterator it);
    void touch(Order::iterator it);
    void dropLeastUsedOf(const std::string& domainKey);

    std::size_t m_perDomain;
    std::size_t m_total;
    std::uint64_t m_nextCreated = 0;
    std::uint64_t m_clock = 0;
    Order m_order;
    std::unordered_map<std::string, Order::iterator> m_byKey;  // domain, path and name
    std::unordered_map<std::string, std::vector<Order::iterator>> m_byDomain;
};

}  // namespace rongfan
