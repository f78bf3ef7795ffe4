#pragma once
// The HTTP client of one login: GET over HTTP/1.0 with libcurl, its own cookie
// store, its limits, redirects followed hop by hop so that cookies set on the
// way reach the next hop. Any number of threads may fetch through one session;
// connections stay open and serve later fetches of any thread.
#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "host/CookieStore.h"
#include "host/HttpFetch.h"

namespace rongfan {

enum class FetchError {
    None,      // an answer came, whatever its status
    Failed,    // no usable answer: bad address, connection lost, redirect loop, nothing received
    CutShort,  // the answer ended before its announced length
    TooLarge,  // the body was over the session's cap
    Refused,   // the server refused the connection
    TimedOut,  // no connection in time, or no byte for the stall limit
    Stopped,   // the run was stopped while the fetch ran
};

// A short English name of the error, for logs and messages.
std::string_view FetchErrorName(FetchError error);

struct FetchResult {
    FetchError error = FetchError::Failed;
    long status = 0;                     // the status of the last answer; 0 when none came
    std::string finalAddress;            // where the last answer came from, after redirects
    std::vector<std::string> redirects;  // every address a redirect led to, in order
    Bytes body;                          // the last answer's body, whatever its status

    bool Answered() const { return error == FetchError::None; }
};

struct FetchSettings {
    std::chrono::milliseconds connectTimeout = FetchLimits::ConnectTimeout;
    std::chrono::milliseconds stallTimeout = FetchLimits::StallTimeout;
    long lowSpeedBytesPerSecond = FetchLimits::LowSpeedBytesPerSecond;  // 0: no floor
    std::chrono::seconds lowSpeedTime = FetchLimits::LowSpeedTime;
    std::chrono::milliseconds requestTimeout = FetchLimits::RequestTimeout;
    std::size_t maxBodyBytes = FetchLimits::MaxBodyBytes;
    int maxRedirects = FetchLimits::MaxRedirects;
    // Every request on a connection of its own, closed after the answer, as
    // the client did before it kept connections; for measuring what keeping
    // them saves.
    bool freshConnections = false;
};

class HttpSession {
public:
    explicit HttpSession(FetchSettings settings = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    CookieStore& Cookies() { return m_cookies; }
    const FetchSettings& Settings() const { return m_settings; }

    // One GET of `address` (cut at its first "#"; only http and https). A stop
    // requested on `stop` ends the transfer within about a second.
    FetchResult Fetch(std::string_view address, std::stop_token stop = {});

    // The fetch the page routines know: the body whatever the status, empty
    // bytes when the fetch failed. An answer that broke off (cut short, stalled,
    // reset) is a failed fetch too: half a page or half a number must not be
    // read as if whole.
    Bytes FetchBytes(std::string_view address, std::stop_token stop = {});

private:
    struct Shared;
    FetchSettings m_settings;
    CookieStore m_cookies;
    std::unique_ptr<Shared> m_shared;
};

}  // namespace rongfan
