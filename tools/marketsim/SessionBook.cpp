/*
 * Keeps the valid session cookie values with a use count and a serial per value, under one mutex
 * so the server's threads may share it. The preset value and each issued value go into the same
 * map; Admit gates requests and counts uses, SerialOf tells which login a cookie came from.
 */
#include "SessionBook.h"

#include "Hash.h"

namespace rongfan::marketsim {

// The preset session has serial 0 and no uses.
SessionBook::SessionBook(std::string preset, std::uint64_t seed, int usesAllowed)
    : m_seed(seed), m_usesAllowed(usesAllowed) {
    m_sessions.emplace(std::move(preset), Entry{});
}

std::string SessionBook::Issue() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::lock_guard lock(m_mutex);
    ++m_issued;
    std::string value;
    for (int half = 0; half < 2; ++half) {
        // Each half mixes the seed, the running count and the half index, then writes 16 hex
        // digits low nibble first; the value depends only on the seed and how many were issued
        // before.
        std::uint64_t h = Mix({m_seed, 0x1091ull, m_issued, static_cast<std::uint64_t>(half)});
        for (int i = 0; i < 16; ++i, h >>= 4)
            value += kHex[h & 15];
    }
    // emplace leaves an existing entry as it is if a value ever repeats.
    m_sessions.emplace(value, Entry{0, m_issued});
    return value;
}

bool SessionBook::Known(std::string_view value) const {
    std::lock_guard lock(m_mutex);
    return m_sessions.count(std::string(value)) > 0;
}

bool SessionBook::Admit(std::string_view cookieHeader) {
    const std::string_view value = CookieValue(cookieHeader, SessionCookieName);
    if (value.empty()) return false;
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(std::string(value));
    if (it == m_sessions.end()) return false;
    // A limit of 0 or less never expires; with a limit of 3 the fourth Admit fails, and failed
    // admits count nothing.
    if (m_usesAllowed > 0 && it->second.uses >= m_usesAllowed) return false;
    ++it->second.uses;
    return true;
}

std::uint64_t SessionBook::Issued() const {
    std::lock_guard lock(m_mutex);
    return m_issued;
}

std::optional<std::uint64_t> SessionBook::SerialOf(std::string_view cookieHeader) const {
    const std::string_view value = CookieValue(cookieHeader, SessionCookieName);
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(std::string(value));
    // An empty or unknown value gives no serial.
    if (value.empty() || it == m_sessions.end()) return std::nullopt;
    return it->second.serial;
}

// Parts are split on ';' and stripped of leading blanks; the name must be followed directly by
// '=', so "a=1; cookie2=xy" gives "xy" and "cookie20=x" does not match. The first match wins, and
// "cookie2=" gives empty.
std::string_view SessionBook::CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto semicolon = header.find(';');
        std::string_view part = header.substr(0, semicolon);
        header = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=')
            return part.substr(name.size() + 1);
    }
    return {};
}

}  // namespace rongfan::marketsim
