#include "host/HttpSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace rongfan {

namespace {

using Clock = std::chrono::steady_clock;

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string urlPart(CURLU* u, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(u, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// Bytes that may not stand in an address (controls, space, GBK bytes) go out
// percent-encoded, as a browser sends them; everything else is left as given.
std::string encodeUnsafe(std::string_view address) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (const char ch : address) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string_view cutAtHash(std::string_view address) {
    return address.substr(0, address.find('#'));
}

// Sets `u` to `address`, resolved against what `u` holds when it is relative.
// Only http and https are fetched: an address taken from a page must never read a local file.
bool setAddress(CURLU* u, std::string_view address) {
    const std::string encoded = encodeUnsafe(cutAtHash(address));
    if (encoded.empty() || curl_url_set(u, CURLUPART_URL, encoded.c_str(), 0) != CURLUE_OK) return false;
    curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
    const std::string scheme = urlPart(u, CURLUPART_SCHEME);
    return (scheme == "http" || scheme == "https") && !urlPart(u, CURLUPART_HOST).empty();
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), lowerAscii);
    return s;
}

bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(s[i]) != prefix[i]) return false;
    return true;
}

std::string_view trimLine(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// What one request of a fetch (one hop of a redirect chain) brought back.
struct Hop {
    Bytes body;
    std::vector<std::string> setCookies;
    std::string location;
    bool headersComplete = false;
    bool oversize = false;
    bool stalled = false;
    bool stopped = false;
    Clock::time_point lastActivity = Clock::now();
    std::chrono::milliseconds stall{0};
    std::size_t maxBody = 0;
    std::stop_token stop;
    int requestsSent = 0;  // on a kept connection that died, curl sends again on a new one
};

int onRequestReady(void* user, char*, char*, int, int) {
    ++static_cast<Hop*>(user)->requestsSent;
    return CURL_PREREQFUNC_OK;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const size_t n = size * count;
    hop->lastActivity = Clock::now();
    const std::string_view line = trimLine(std::string_view(data, n));
    if (startsWithIgnoreCase(line, "http/")) {
        // A new status line: an earlier interim answer's headers no longer count.
        hop->location.clear();
        hop->headersComplete = false;
    } else if (line.empty()) {
        hop->headersComplete = true;
    } else if (startsWithIgnoreCase(line, "set-cookie:")) {
        hop->setCookies.emplace_back(trimLine(line.substr(11)));
    } else if (startsWithIgnoreCase(line, "location:")) {
        hop->location = std::string(trimLine(line.substr(9)));
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const size_t n = size * count;
    hop->lastActivity = Clock::now();
    if (n > hop->maxBody - hop->body.size()) {
        hop->oversize = true;
        return 0;  // aborts the transfer
    }
    hop->body.append(data, n);
    return n;
}

// curl calls this at least once a second, also while nothing arrives.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->stop.stop_requested()) {
        hop->stopped = true;
        return 1;
    }
    if (Clock::now() - hop->lastActivity > hop->stall) {
        hop->stalled = true;
        return 1;
    }
    return 0;
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

FetchError transportError(CURLcode rc, const Hop& hop) {
    if (hop.stopped) return FetchError::Stopped;
    if (hop.oversize || rc == CURLE_FILESIZE_EXCEEDED) return FetchError::TooLarge;
    if (hop.stalled || rc == CURLE_OPERATION_TIMEDOUT) return FetchError::TimedOut;
    switch (rc) {
    case CURLE_OK:
        return FetchError::None;
    case CURLE_PARTIAL_FILE:
        return FetchError::CutShort;
    case CURLE_COULDNT_CONNECT:
        return FetchError::Refused;
    default:
        return FetchError::Failed;
    }
}

}  // namespace

std::string_view FetchErrorName(FetchError error) {
    switch (error) {
    case FetchError::None:
        return "answered";
    case FetchError::Failed:
        return "failed";
    case FetchError::CutShort:
        return "cut short";
    case FetchError::TooLarge:
        return "too large";
    case FetchError::Refused:
        return "refused";
    case FetchError::TimedOut:
        return "timed out";
    case FetchError::Stopped:
        return "stopped";
    }
    return "failed";
}

void InitHttp() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the session's fetches share. curl does not support one connection
// cache used by threads at once, so every fetch borrows an easy handle, with
// the connections that handle keeps open, for as long as it runs, and gives it
// back: a handle is never in two threads at once, the next fetch of any thread
// finds the connection warm, and a server never sees more connections from the
// session than fetches that ran at the same time. The DNS cache and the TLS
// sessions are shared through curl's share interface, each under its own lock.
struct HttpSession::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // The request headers, built once and only read by curl afterwards.
    curl_slist* keptHeaders = nullptr;
    curl_slist* freshHeaders = nullptr;

    std::mutex idleMutex;
    std::vector<CURL*> idle;  // the handle used last is lent first: its connection is the warmest

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }

    static curl_slist* headerList(std::initializer_list<const char*> lines) {
        curl_slist* list = nullptr;
        for (const char* line : lines) {
            curl_slist* grown = curl_slist_append(list, line);
            if (!grown) {
                curl_slist_free_all(list);
                return nullptr;
            }
            list = grown;
        }
        return list;
    }

    Shared() {
        keptHeaders =
            headerList({"Accept: */*", "Cache-Control: no-cache", "Pragma: no-cache", "Connection: Keep-Alive"});
        freshHeaders = headerList({"Accept: */*", "Cache-Control: no-cache", "Pragma: no-cache"});
        share = curl_share_init();
        if (!share) return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Shared() {
        // The handles first: they still point at the share.
        for (CURL* easy : idle)
            curl_easy_cleanup(easy);
        if (share) curl_share_cleanup(share);
        curl_slist_free_all(keptHeaders);
        curl_slist_free_all(freshHeaders);
    }

    CURL* borrow() {
        {
            std::lock_guard guard(idleMutex);
            if (!idle.empty()) {
                CURL* easy = idle.back();
                idle.pop_back();
                return easy;
            }
        }
        return curl_easy_init();
    }
    void giveBack(CURL* easy) {
        std::lock_guard guard(idleMutex);
        idle.push_back(easy);
    }

    // A handle lent to one fetch, back to the session when the fetch returns.
    // The handle of a fetch that keeps no connection is closed instead, and
    // its connection with it.
    class Lease {
    public:
        Lease(Shared& shared, bool keep) : m_shared(shared), m_keep(keep), m_easy(shared.borrow()) {}
        ~Lease() {
            if (!m_easy) return;
            if (m_keep)
                m_shared.giveBack(m_easy);
            else
                curl_easy_cleanup(m_easy);
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        CURL* get() const { return m_easy; }

    private:
        Shared& m_shared;
        bool m_keep;
        CURL* m_easy;
    };
};

HttpSession::HttpSession(FetchSettings settings) : m_settings(settings) {
    InitHttp();
    m_shared = std::make_unique<Shared>();
}

HttpSession::~HttpSession() = default;

FetchResult HttpSession::Fetch(std::string_view address, std::stop_token stop) {
    FetchResult result;
    UrlHandle url(curl_url());
    if (!url || !setAddress(url.get(), address)) return result;
    const bool fresh = m_settings.freshConnections;
    curl_slist* const headers = fresh ? m_shared->freshHeaders : m_shared->keptHeaders;
    if (!headers) return result;
    const Shared::Lease easy(*m_shared, !fresh);
    if (!easy.get()) return result;
    const std::string agent(FetchUserAgent);
    const Clock::time_point deadline = Clock::now() + m_settings.requestTimeout;

    // Redirects are followed here rather than by curl so that a cookie set on a
    // redirect reaches the next hop through the session's store.
    for (int hopCount = 0; hopCount <= m_settings.maxRedirects; ++hopCount) {
        const std::string full = urlPart(url.get(), CURLUPART_URL);
        const std::string host = lower(urlPart(url.get(), CURLUPART_HOST));
        const std::string path = urlPart(url.get(), CURLUPART_PATH);
        const bool secure = urlPart(url.get(), CURLUPART_SCHEME) == "https";
        const std::string cookies = m_cookies.HeaderFor(host, path.empty() ? "/" : path, secure);

        Hop hop;
        CURLcode rc = CURLE_OK;
        CURL* e = easy.get();
        // A connection that closes before a byte of the answer is asked once
        // more on a new one. curl does this by itself when the connection was a
        // kept one (the server may have closed it while idle); doing it for a
        // new one too makes a fetch's requests the same whichever connection
        // it happened to get, so every address meets the same answers however
        // many fetches share the connections.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            hop = Hop{};
            hop.stall = m_settings.stallTimeout;
            hop.maxBody = m_settings.maxBodyBytes;
            hop.stop = stop;

            curl_easy_reset(e);
            curl_easy_setopt(e, CURLOPT_URL, full.c_str());
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
            curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
            if (!cookies.empty()) curl_easy_setopt(e, CURLOPT_COOKIE, cookies.c_str());
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
            if (m_shared->share) curl_easy_setopt(e, CURLOPT_SHARE, m_shared->share);
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_settings.connectTimeout.count()));
            // The time left of the whole fetch bounds each hop.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                result.error = FetchError::TimedOut;
                return result;
            }
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
            if (m_settings.lowSpeedBytesPerSecond > 0) {
                curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, m_settings.lowSpeedBytesPerSecond);
                curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_settings.lowSpeedTime.count()));
            }
            if (fresh) {
                curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
                curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
            }
            if (hop.maxBody > 0)  // refuses an announced oversize body before it arrives
                curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(hop.maxBody));
            curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
            curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, &hop);
            curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onRequestReady);
            curl_easy_setopt(e, CURLOPT_PREREQDATA, &hop);

            hop.lastActivity = Clock::now();
            rc = curl_easy_perform(e);
            long headerBytes = 0;
            curl_easy_getinfo(e, CURLINFO_HEADER_SIZE, &headerBytes);
            const bool closedUnanswered = rc == CURLE_GOT_NOTHING || rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR;
            if (!(closedUnanswered && headerBytes == 0 && hop.requestsSent == 1 && !stop.stop_requested())) break;
        }
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);

        for (const std::string& line : hop.setCookies)
            m_cookies.StoreFromResponse(host, path, line);

        result.status = status;
        result.finalAddress = full;
        result.error = transportError(rc, hop);
        // A connection that closed before the headers ended brought no answer.
        if (result.error == FetchError::None && !hop.headersComplete) result.error = FetchError::Failed;
        if (result.error == FetchError::None && isRedirect(status) && !hop.location.empty() && hop.headersComplete) {
            if (!setAddress(url.get(), hop.location)) {
                result.error = FetchError::Failed;
                return result;
            }
            result.redirects.push_back(urlPart(url.get(), CURLUPART_URL));
            continue;
        }
        // What arrived before a transport error stays in the result, for a
        // caller that wants to see it; FetchBytes drops it.
        result.body = std::move(hop.body);
        return result;
    }
    result.error = FetchError::Failed;  // a redirect loop
    result.body.clear();
    return result;
}

Bytes HttpSession::FetchBytes(std::string_view address, std::stop_token stop) {
    FetchResult result = Fetch(address, std::move(stop));
    if (result.error != FetchError::None) return {};
    return std::move(result.body);
}

}  // namespace rongfan
