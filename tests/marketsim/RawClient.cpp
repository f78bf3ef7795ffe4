/*
 * Drives one loopback TCP connection by hand. The constructor either connects or leaves the
 * descriptor at -1. Send and Get write whole requests. Read cuts answers out of a buffer of
 * received bytes that outlives each call, so two answers that arrive in one recv are handed out
 * one per Read. An answer is complete once the blank line after its headers has arrived and
 * Content-Length more bytes follow it. ClosedByServer keeps whatever it drains in that same
 * buffer. Close can be called any number of times because it resets the descriptor to -1.
 */
#include "RawClient.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rongfan::marketsim::test {
namespace {

using Clock = std::chrono::steady_clock;

// Converts each byte through unsigned char so that bytes above 127 never reach tolower as negative
// values. Names of unequal length fail before any byte is compared.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string RawAnswer::Header(const std::string& name) const {
    // The scan starts at the status line's CR LF and steps over one CR LF per header line. It
    // stops when at most two bytes remain after a CR LF. Example: "HTTP/1.1 200 OK\r\nA: b\r\n"
    // (23 bytes) reads "A: b" from offset 17, then reaches offset 21, where 21 + 2 is not below
    // 23, so the loop ends.
    std::size_t start = head.find("\r\n");
    while (start != std::string::npos && start + 2 < head.size()) {
        start += 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos && SameName(line.substr(0, colon), name)) {
            // Only spaces after the colon are skipped. A value made only of spaces comes back as
            // "", the same as an absent header. The first matching line wins.
            const auto value = line.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
        start = end;
    }
    return {};
}

// If either socket or connect fails, m_fd ends at -1. Connected then reports false, and Send, Read
// and ClosedByServer stop at their descriptor check.
RawClient::RawClient(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Close();
}

RawClient::~RawClient() {
    Close();
}

void RawClient::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// Loops because send may accept fewer bytes than offered. MSG_NOSIGNAL turns a write to a closed
// peer into an error return rather than a signal. EINTR retries; any other failure or a zero
// return gives false.
bool RawClient::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return m_fd >= 0;
}

bool RawClient::Get(const std::string& url, const std::string& version, const std::string& headers) {
    // The version string goes into the request line unchecked, so tests can send any protocol
    // version. The final CR LF ends the header block.
    return Send("GET " + url + " " + version + "\r\nUser-Agent: marketsim-test\r\nAccept: */*\r\n" + headers + "\r\n");
}

std::optional<RawAnswer> RawClient::Read(std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    RawAnswer answer;
    std::size_t headEnd = std::string::npos;
    std::size_t length = 0;
    for (;;) {
        // headEnd is found once and then stays set, so later rounds only wait for body bytes. head
        // keeps the CR LF of the last header line but not the blank line.
        if (headEnd == std::string::npos && (headEnd = m_pending.find("\r\n\r\n")) != std::string::npos) {
            answer.head = m_pending.substr(0, headEnd + 2);
            // Reads the three digits at offset 9, just after "HTTP/1.x ".
            answer.status = std::stoi(answer.head.substr(9, 3));
            const std::string declared = answer.Header("Content-Length");
            // Without Content-Length there is no way to tell where the body ends, so no answer is
            // returned.
            if (declared.empty()) return std::nullopt;
            length = std::stoul(declared);
        }
        // The body begins 4 bytes past headEnd. For example, headEnd 40 and length 100 need 144
        // buffered bytes. Only those bytes are erased, so an answer queued behind this one stays
        // for the next Read.
        if (headEnd != std::string::npos && m_pending.size() >= headEnd + 4 + length) {
            answer.body = m_pending.substr(headEnd + 4, length);
            m_pending.erase(0, headEnd + 4 + length);
            return answer;
        }
        // The remaining patience is recomputed every round. Poll timeouts and poll failures loop
        // back here and end once the deadline passes.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (m_fd < 0 || left <= 0) return std::nullopt;
        pollfd readable{m_fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[16384];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

// Returns true on end of stream or reset, and false when the deadline passes with the connection
// still open. A client that has already been closed counts as closed. Bytes drained on the way are
// kept for Read.
bool RawClient::ClosedByServer(std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    while (m_fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd readable{m_fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;  // end of stream, or reset
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace rongfan::marketsim::test
