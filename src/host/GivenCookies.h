#pragma once
// The cookies a run was given (a cookies.txt read once), kept so the store can
// go back to exactly them as often as a run clears its cookies: the file may
// have been a pipe that gives its text only once.
#include <string>
#include <vector>

#include "host/CookieStore.h"

namespace rongfan {

class GivenCookies {
public:
    GivenCookies() = default;

    struct ReadResult;
    // Reads and parses `path` once (ReadCookieFile: bounded, a pipe allowed).
    static ReadResult Read(const std::string& path);
    static GivenCookies FromText(std::string_view netscapeText);

    std::size_t Count() const { return m_cookies.size(); }
    const std::vector<Cookie>& Cookies() const { return m_cookies; }
    // Adds them to `store` (those expired since they were read are left out).
    void LoadInto(CookieStore& store) const;
    // Empties `store`, then loads them: what a cleared browser is to a run that has no other login.
    void ResetStore(CookieStore& store) const;

private:
    std::vector<Cookie> m_cookies;
};

struct GivenCookies::ReadResult {
    GivenCookies cookies;
    std::string error;  // empty when read (UTF-8)
};

}  // namespace rongfan
