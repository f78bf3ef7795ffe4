/*
 * Reads a cookies file once into a vector of parsed cookies. LoadInto and ResetStore then add that
 * vector to a store as often as needed, and a cookie that has expired since then is not stored.
 */
#include "host/GivenCookies.h"

#include "host/CookieFile.h"

namespace rongfan {

GivenCookies::ReadResult GivenCookies::Read(const std::string& path) {
    ReadResult result;
    CookieFileText file = ReadCookieFile(path);
    if (!file.ok) {
        result.error = std::move(file.error);
        return result;
    }
    result.cookies = FromText(file.text);
    return result;
}

GivenCookies GivenCookies::FromText(std::string_view netscapeText) {
    GivenCookies given;
    given.m_cookies = ParseNetscapeCookies(netscapeText);
    return given;
}

void GivenCookies::LoadInto(CookieStore& store) const {
    for (const Cookie& c : m_cookies)
        store.Add(c);
}

void GivenCookies::ResetStore(CookieStore& store) const {
    store.Clear();
    LoadInto(store);
}

}  // namespace rongfan
