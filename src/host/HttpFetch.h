#pragma once
// The shapes every fetch shares: bytes, the limits of a fetch, the client's
// fixed agent, and the function type the routines fetch through.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace rongfan {

using Bytes = std::string;

// The defaults of every session's limits.
struct FetchLimits {
    // A dead server must not hang a search for ever.
    static constexpr std::chrono::seconds ConnectTimeout{30};
    // No byte for this long ends the transfer with what has arrived.
    static constexpr std::chrono::seconds StallTimeout{60};
    // A server that keeps a transfer alive with a trickle (a byte every few
    // seconds) never trips the stall limit: slower than this many bytes a
    // second for LowSpeedTime is a failed fetch too.
    static constexpr long LowSpeedBytesPerSecond = 1024;
    static constexpr std::chrono::seconds LowSpeedTime{30};
    // No fetch, its redirects included, takes longer than this, however its
    // bytes come.
    static constexpr std::chrono::seconds RequestTimeout{120};
    // A body larger than this counts as a failed fetch.
    static constexpr std::size_t MaxBodyBytes = std::size_t{64} * 1024 * 1024;
    // More hops than this is a redirect loop: a failed fetch.
    static constexpr int MaxRedirects = 20;
};

inline constexpr std::string_view FetchUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Call once from main() before any thread starts (curl_global_init). Sessions
// call it too, guarded, for programs that forget.
void InitHttp();

// Walkers and harvesters fetch through this, so tests can answer from fixtures:
// the body, or empty bytes for a failed fetch.
using FetchFunction = std::function<Bytes(std::string_view address)>;

}  // namespace rongfan
