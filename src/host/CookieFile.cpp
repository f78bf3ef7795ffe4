/*
 * Turns a user-named cookies.txt into stored-form cookies in two steps. ReadCookieFile checks what
 * the path names, opens it without blocking, and hands a regular file to readRegular or a FIFO to
 * readPipe; both grow one string through readChunk under the same byte bound. ParseNetscapeCookies
 * then splits that text into lines and tab fields, and keeps only unexpired cookies that pass
 * NormaliseCookie. Every failure comes back as a CookieFileText with ok false and a readable
 * reason, not as an exception.
 */
#include "host/CookieFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <system_error>

namespace rongfan {
namespace {

using Clock = std::chrono::steady_clock;

std::string reason(int error) {
    return std::generic_category().message(error);
}

// Whole mebibytes print as such and anything else as bytes: the default 16 MiB limit prints "16
// MiB", while a limit of 1000 prints "1000 bytes".
std::string sizeText(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Closes the descriptor on every early return of ReadCookieFile; a negative value from a failed
// open is never closed, and copying is deleted so nothing closes it twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

CookieFileText failed(std::string error) {
    return CookieFileText{false, {}, std::move(error)};
}

// Appends what one read gives; false (with `error` set) on a read error or
// when the text would grow past `maxBytes`. `ended` at the end of the data.
bool readChunk(int fd, std::string& text, std::size_t maxBytes, bool& ended, std::string& error) {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
        // An interrupted read, or a non-blocking descriptor with nothing yet, returns true with
        // `ended` unchanged, so the caller just reads again.
        if (errno == EINTR || errno == EAGAIN) return true;
        error = "cannot read it: " + reason(errno);
        return false;
    }
    ended = n == 0;
    // A subtraction instead of text.size() + n, which cannot wrap because text never grows past
    // maxBytes. Example: with maxBytes 100, text 90 and n 20, 20 > 10 fails before anything is
    // appended.
    if (static_cast<std::size_t>(n) > maxBytes - text.size()) {
        error = "it holds more than " + sizeText(maxBytes) + ", more than any cookies file";
        return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
}

CookieFileText readRegular(int fd, std::size_t maxBytes, const struct stat& info) {
    // Rejects an oversized file before any read; readChunk still checks each chunk, because the
    // size stat reports can be wrong.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return failed("it holds more than " + sizeText(maxBytes) + ", more than any cookies file");
    CookieFileText out{true, {}, {}};
    // Files of /proc say they are empty; the bound holds whatever they say.
    for (bool ended = false; !ended;)
        if (!readChunk(fd, out.text, maxBytes, ended, out.error)) return failed(out.error);
    return out;
}

CookieFileText readPipe(int fd, std::size_t maxBytes, std::chrono::milliseconds silence,
                        std::chrono::milliseconds total) {
    const Clock::time_point deadline = Clock::now() + total;
    CookieFileText out{true, {}, {}};
    for (bool ended = false; !ended;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return failed("the pipe was still open after " + std::to_string(total.count() / 1000) + " s");
        pollfd p{fd, POLLIN, 0};
        // Waits no longer than the silence limit and no longer than the time left, so whichever
        // comes first ends the wait.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, silence).count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return failed("cannot wait on it: " + reason(errno));
        if (ready == 0) {
            // A timeout with left <= silence was cut short by the deadline, not by silence.
            // Example: with silence 5000 ms and total 30000 ms, at 3000 ms left poll waits 3000 ms
            // and returns 0; the next round sees left <= 0 and reports "still open after 30 s".
            if (left <= silence) continue;  // the total limit speaks next round
            return failed(out.text.empty()
                              ? "nothing came through it within " + std::to_string(silence.count()) +
                                    " ms (a pipe or FIFO without a writer?)"
                              : "it stopped sending for " + std::to_string(silence.count()) + " ms before its end");
        }
        if (!readChunk(fd, out.text, maxBytes, ended, out.error)) return failed(out.error);
    }
    if (out.text.empty()) return failed("the pipe ended without giving anything");
    return out;
}

// The whole trimmed text must be consumed, so "12x" and an empty field fail; from_chars takes no
// leading "+".
bool parseInt64(std::string_view s, std::int64_t& out) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && ptr == s.data() + s.size();
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Splits at every TAB and keeps empty fields, so a trailing TAB gives an empty last field. The
// result is true for 6 fields (no value) or 7; a value holding a TAB makes 8, and that line is
// dropped.
bool splitTabs(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    while (true) {
        const auto tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return fields.size() == 6 || fields.size() == 7;
}

}  // namespace

CookieFileText ReadCookieFile(const std::string& path, std::size_t maxBytes, std::chrono::milliseconds silence,
                              std::chrono::milliseconds total) {
    struct stat info {};
    // Looked at before it is opened: opening a device may already do something.
    if (::stat(path.c_str(), &info) != 0) return failed(reason(errno));
    if (S_ISDIR(info.st_mode)) return failed("it is a folder");
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode))
        return failed("it is neither a file nor a pipe (a device or a socket)");
    // A FIFO without a writer would hold a blocking open for ever.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // O_NONBLOCK lets a FIFO without a writer open at once; readPipe then waits with poll under
    // its limits.
    if (fd.get() < 0) return failed(reason(errno));
    // The type is read again from the opened descriptor, since the path may name something else by
    // now; only this second answer chooses the reader.
    if (::fstat(fd.get(), &info) != 0) return failed(reason(errno));
    if (S_ISREG(info.st_mode)) return readRegular(fd.get(), maxBytes, info);
    if (S_ISFIFO(info.st_mode)) return readPipe(fd.get(), maxBytes, silence, total);
    return failed("it is neither a file nor a pipe (a device or a socket)");
}

std::vector<Cookie> ParseNetscapeCookies(std::string_view text) {
    std::vector<Cookie> cookies;
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Cookie c;
        constexpr std::string_view httpOnlyPrefix = "#HttpOnly_";
        // The prefix marks an HttpOnly cookie on an otherwise ordinary line; only without it does
        // a leading "#" mean a comment.
        if (line.substr(0, httpOnlyPrefix.size()) == httpOnlyPrefix) {
            c.httpOnly = true;
            line.remove_prefix(httpOnlyPrefix.size());
        } else if (line.empty() || line.front() == '#') {
            continue;
        }
        if (!splitTabs(line, fields)) continue;
        c.domain = std::string(fields[0]);
        c.includeSubdomains = equalsIgnoreCase(fields[1], "TRUE");
        c.path = std::string(fields[2]);
        c.secure = equalsIgnoreCase(fields[3], "TRUE");
        if (!parseInt64(fields[4], c.expires) || c.expires < 0) continue;
        c.name = std::string(fields[5]);
        c.value = fields.size() == 7 ? std::string(fields[6]) : std::string();
        // An expired cookie is dropped here, because the store would take it as an order to delete
        // a copy it holds.
        if ((c.expires != 0 && c.expires <= now) || !NormaliseCookie(c)) continue;
        cookies.push_back(std::move(c));
    }
    return cookies;
}

}  // namespace rongfan
