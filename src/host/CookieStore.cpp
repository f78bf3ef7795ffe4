/*
 * Wraps one CookieJar in a mutex and fills it from three sources: cookies added directly, cookies
 * imported from a Netscape file, and the Set-Cookie lines of responses. Each entry point
 * normalises or parses outside the lock and holds the lock only for the jar call. It passes in the
 * current time, so the jar never reads a clock.
 */
#include "host/CookieStore.h"

#include <algorithm>
#include <ctime>
#include <fstream>

#include "host/CookieFile.h"

namespace rongfan {
namespace {

std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

void CookieStore::Add(const Cookie& cookie) {
    // Copied so that normalising leaves the caller's cookie untouched; a cookie that fails
    // normalising is dropped without notice.
    Cookie c = cookie;
    if (!NormaliseCookie(c)) return;
    const std::int64_t at = now();
    std::lock_guard lock(m_mutex);
    m_jar.Put(std::move(c), at);
}

void CookieStore::Remove(std::string_view domain, std::string_view path, std::string_view name) {
    // The key in the form it was stored in; one that cannot be stored was never there.
    Cookie key;
    key.domain = std::string(domain);
    key.path = path.empty() ? std::string("/") : std::string(path);
    key.name = std::string(name);
    if (!NormaliseCookie(key)) return;
    std::lock_guard lock(m_mutex);
    m_jar.Remove(key.domain, key.path, key.name);
}

void CookieStore::Clear() {
    std::lock_guard lock(m_mutex);
    m_jar.Clear();
}

std::vector<Cookie> CookieStore::All() const {
    const std::int64_t at = now();
    std::lock_guard lock(m_mutex);
    return m_jar.All(at);
}

int CookieStore::ImportNetscape(const std::string& path) {
    const CookieFileText file = ReadCookieFile(path);
    if (!file.ok) return -1;
    const std::vector<Cookie> cookies = ParseNetscapeCookies(file.text);
    for (const Cookie& c : cookies)
        Add(c);
    // Counts cookies parsed, not cookies stored: two lines with the same domain, path and name
    // count twice but leave one cookie.
    return static_cast<int>(cookies.size());
}

bool CookieStore::ExportNetscape(const std::string& path) const {
    const std::vector<Cookie> cookies = All();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "# Netscape HTTP Cookie File\n\n";
    for (const Cookie& c : cookies) {
        // Same column order that ParseNetscapeCookies reads, so an exported file imports back.
        out << (c.httpOnly ? "#HttpOnly_" : "") << c.domain << '\t' << (c.includeSubdomains ? "TRUE" : "FALSE") << '\t'
            << c.path << '\t' << (c.secure ? "TRUE" : "FALSE") << '\t' << c.expires << '\t' << c.name << '\t' << c.value
            << '\n';
    }
    // Closing before the check makes a failed final flush show in the result.
    out.close();
    return !out.fail();
}

void CookieStore::SetReceivedListener(Listener listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

std::string CookieStore::HeaderFor(std::string_view host, std::string_view path, bool secure) const {
    // A name with an empty label is no host; nothing of anyone's belongs to it.
    if (host.empty() || host.front() == '.' || host.find("..") != std::string_view::npos) return {};
    std::string lowerHost(host);
    for (char& ch : lowerHost)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    const std::int64_t at = now();
    std::lock_guard lock(m_mutex);
    return m_jar.Header(lowerHost, path.empty() ? std::string_view("/") : path, secure, at);
}

void CookieStore::StoreFromResponse(std::string_view host, std::string_view setCookieLine) {
    StoreFromResponse(host, "/", setCookieLine);
}

void CookieStore::StoreFromResponse(std::string_view host, std::string_view requestPath,
                                    std::string_view setCookieLine) {
    std::optional<Cookie> received = ParseSetCookie(host, requestPath, setCookieLine, now());
    if (!received) return;
    Listener listener;
    {
        std::lock_guard lock(m_mutex);
        m_jar.Put(*received, now());
        // Copied under the lock and called after its release, so a listener that calls back into
        // the store does not deadlock.
        listener = m_listener;
    }
    if (listener) listener(*received);
}

}  // namespace rongfan
