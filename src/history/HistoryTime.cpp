/*
 * Formats a system-clock time as second-precision UTC text by splitting it into calendar fields
 * with gmtime_r and printing them with strftime.
 */
#include "history/HistoryTime.h"

#include <ctime>

namespace rongfan::history {

std::string HistoryTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // strftime returns the count of characters written, without the terminating nul.
    return std::string(text, length);
}

}  // namespace rongfan::history
