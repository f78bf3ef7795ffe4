/*
 * Appends one JSON object per answered request to a log file. The constructor opens the file once,
 * for appending. Write builds the whole line outside the lock, passing every text field through
 * JsonString, and then writes it under the mutex. When the path is empty or the open failed, the
 * descriptor stays -1 and Write returns at once. Ok tells those two cases apart.
 */
#include "RequestLog.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace rongfan::marketsim {

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

RequestLog::RequestLog(const std::string& path) : m_wanted(!path.empty()) {
    // With O_APPEND each write lands at the current end of the file. A failed open leaves m_fd at
    // -1, which Ok reports only when a path was given.
    if (m_wanted) m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

RequestLog::~RequestLog() {
    if (m_fd >= 0) ::close(m_fd);
}

void RequestLog::Write(const LogEntry& e) {
    if (m_fd < 0) return;
    // The time is wall-clock seconds since the epoch, printed to milliseconds: 1.5 s prints as
    // 1.500.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", now);
    std::string line = "{\"time\":" + std::string(time) + ",\"method\":" + JsonString(e.method) +
                       ",\"url\":" + JsonString(e.address) + ",\"cookie\":" + JsonString(e.cookie) +
                       ",\"status\":" + std::to_string(e.status) + ",\"size\":" + std::to_string(e.size) +
                       ",\"fault\":" + JsonString(e.fault) + ",\"latency_ms\":" + std::to_string(e.latencyMs) +
                       ",\"rtt_ms\":" + std::to_string(e.rttMs) + ",\"conn\":" + std::to_string(e.connection) +
                       ",\"new_conn\":" + (e.newConnection ? "true" : "false") + ",\"http\":" + JsonString(e.version) +
                       ",\"wall\":" + JsonString(e.wall) + "}\n";
    // One write per line under the lock keeps lines whole and in the order the answers leave.
    std::lock_guard lock(m_mutex);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        // After a short write the loop carries on from where it stopped. An error or a zero return
        // gives up on the rest of the line without reporting it.
        const ssize_t n = ::write(m_fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace rongfan::marketsim
