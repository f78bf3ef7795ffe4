/*
 * Records and later checks which process writes a run, using Linux's /proc. CurrentWriterIdentity
 * captures the pid, the start tick from /proc/<pid>/stat and the boot id. WriterIsAlive reads the
 * same for the stored pid and reports the writer alive only when boot and start tick still agree
 * and the process is not a zombie.
 */
#include "history/WriterIdentity.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace rongfan::history {
namespace {

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty string, which callers take as no information.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string BootId() {
    std::string id = ReadSmallFile("/proc/sys/kernel/random/boot_id");
    // Trailing newline and spaces are stripped so the id compares equal across reads.
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

struct ProcessStat {
    char state = '?';
    std::int64_t startTicks = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid ... starttime ...". The name may
// hold spaces and parentheses, so fields are counted from the last ')'.
std::optional<ProcessStat> ReadProcessStat(std::int64_t pid) {
    const std::string text = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(text).substr(close + 1);
    ProcessStat stat;
    // After the name: field 3 is the state, field 22 the start time.
    for (int field = 3; field <= 22; ++field) {
        const std::size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(begin);
        // The last field read may have no space after it; min turns npos into the remaining
        // length.
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view value = rest.substr(0, end);
        if (field == 3) stat.state = value.empty() ? '?' : value.front();
        if (field == 22) {
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), stat.startTicks);
            if (parsed.ec != std::errc()) return std::nullopt;
        }
        rest.remove_prefix(end);
    }
    return stat;
}

}  // namespace

WriterIdentity CurrentWriterIdentity() {
    WriterIdentity me;
    me.pid = ::getpid();
    // If the stat cannot be read, startTicks stays 0.
    if (const auto stat = ReadProcessStat(me.pid)) me.startTicks = stat->startTicks;
    me.bootId = BootId();
    return me;
}

bool WriterIsAlive(const WriterIdentity& writer) {
    if (writer.pid <= 0) return false;
    const std::string bootId = BootId();
    if (bootId.empty() || writer.bootId.empty()) {
        // Without /proc only the pid is left to go by.
        return ::kill(static_cast<pid_t>(writer.pid), 0) == 0 || errno == EPERM;
    }
    // Another boot id means a restart, so the pid cannot name the same process.
    if (bootId != writer.bootId) return false;
    const auto stat = ReadProcessStat(writer.pid);
    // 'Z' is a zombie and 'X' a dead process; a different start tick means the pid was reused.
    return stat && stat->state != 'Z' && stat->state != 'X' && stat->startTicks == writer.startTicks;
}

}  // namespace rongfan::history
