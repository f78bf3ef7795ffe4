#pragma once
// The cookies of one login. Every fetch of a session sends from its store and
// stores what servers set; the desktop program keeps the browser's store in step
// with its session's.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/Cookie.h"
#include "host/CookieJar.h"

namespace rongfan {

class CookieStore {
public:
    CookieStore() = default;
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    // Replaces one with the same domain, path and name; as in the browser, "a.com"
    // (that host only) and ".a.com" (with subdomains) are different domains. A cookie whose expiry has
    // passed removes that one instead. A cookie with an empty name or domain, or with
    // control characters (they would break the Cookie header and cookies.txt), is ignored.
    // The domain is kept lower-case, with a leading dot exactly when it includes subdomains.
    void Add(const Cookie& cookie);
    // `domain` as stored: with its leading dot for a cookie that includes subdomains.
    void Remove(std::string_view domain, std::string_view path, std::string_view name);
    void Clear();
    std::vector<Cookie> All() const;  // expired ones left out

    // Netscape cookies.txt (what curl and browser export extensions write).
    // Import returns the number of cookies read, or -1 when the file cannot be read.
    int ImportNetscape(const std::string& path);
    bool ExportNetscape(const std::string& path) const;

    // Called (outside the store's lock) for every cookie a fetch receives, so
    // the desktop program can hand it to the browser. A cookie whose `expires` lies in
    // the past tells the browser to delete its copy.
    using Listener = std::function<void(const Cookie&)>;
    void SetReceivedListener(Listener listener);

    // Used by HttpFetch: the Cookie header value for an address, and storing a Set-Cookie line.
    std::string HeaderFor(std::string_view host, std::string_view path, bool secure) const;
    // `requestPath` is the path of the address that answered; a cookie without a Path
    // attribute belongs to its folder. Without it the folder is "/".
    void StoreFromResponse(std::string_view host, std::string_view setCookieLine);
    void StoreFromResponse(std::string_view host, std::string_view requestPath, std::string_view setCookieLine);

private:
    mutable std::mutex m_mutex;
    // Sending a cookie counts as using it, so a Cookie header changes the jar.
    mutable CookieJar m_jar;
    Listener m_listener;
};

}  // namespace rongfan
