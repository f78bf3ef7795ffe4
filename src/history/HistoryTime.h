#pragma once
// Times as the history stores them: UTC, ISO 8601, to the second
// ("2026-12-12T18:22:02Z"), so that text order is time order.
#include <chrono>
#include <string>

namespace rongfan::history {

std::string HistoryTimestamp(std::chrono::system_clock::time_point when);
inline std::string HistoryTimestampNow() {
    return HistoryTimestamp(std::chrono::system_clock::now());
}

}  // namespace rongfan::history
