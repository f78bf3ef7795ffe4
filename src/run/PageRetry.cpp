/*
 * Wraps a fetch so that a broken result page, empty or holding a zero byte, is requested again
 * after growing pauses.
 */
#include "run/PageRetry.h"

#include <cstring>

#include "walkers/WalkLimits.h"

namespace rongfan {

bool IsBrokenPage(std::string_view body) {
    return body.empty() || std::memchr(body.data(), 0, body.size()) != nullptr;
}

FetchFunction RetryBrokenPages(FetchFunction fetch, std::function<void(std::chrono::milliseconds)> sleep,
                               std::stop_token stop) {
    return [fetch = std::move(fetch), sleep = std::move(sleep), stop](std::string_view address) {
        Bytes body = fetch(address);
        std::chrono::milliseconds pause = WalkLimits::ResultPageRetryPause;
        // With a first pause of P the retries wait P, 2P, 4P; a whole answer ends the loop early.
        for (int retry = 1; retry <= WalkLimits::ResultPageRetries && IsBrokenPage(body); ++retry) {
            if (stop.stop_requested()) break;
            sleep(pause);
            // Checked after the sleep too, so a stop during a pause sends no further request.
            if (stop.stop_requested()) break;
            body = fetch(address);
            pause *= 2;
        }
        return body;
    };
}

}  // namespace rongfan
