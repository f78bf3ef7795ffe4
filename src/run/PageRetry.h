#pragma once
// The walk's fetch, made patient: a result page that failed is asked for again
// a few times before the walker sees it (WalkLimits::ResultPageRetries).
#include <chrono>
#include <functional>
#include <stop_token>

#include "host/HttpFetch.h"

namespace rongfan {

// Whether a result page came back broken: empty (the fetch failed, or the
// answer was cut short) or holding a zero byte, where its text would end.
bool IsBrokenPage(std::string_view body);

// `fetch`, with every broken answer asked for again up to
// WalkLimits::ResultPageRetries times, pausing with `sleep` first (a pause that
// doubles from WalkLimits::ResultPageRetryPause). A stop ends the retries. The
// last answer is returned as it came, broken or not.
FetchFunction RetryBrokenPages(FetchFunction fetch, std::function<void(std::chrono::milliseconds)> sleep,
                               std::stop_token stop);

}  // namespace rongfan
