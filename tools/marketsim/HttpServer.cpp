/*
 * Serves the simulated marketplace over HTTP/1.x on loopback. An accept thread admits each
 * connection under a per-client limit and hands it to a pool of worker threads. Each worker reads
 * requests in a loop, asks the Router for an answer and the FaultPlan for a decision, waits out
 * the simulated network and fault latency, logs the exchange, then writes the answer or its
 * faulted form. Stalled connections go to a parker thread that closes them after the stall time.
 * m_open, shared by Admit and Forget under a mutex, records which client owns each open socket.
 */
#include "HttpServer.h"

#include "Encoding.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace rongfan::marketsim {
namespace {

// Heads beyond 64 KiB and declared bodies beyond 1 MiB are both answered with 400.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 1024 * 1024;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Compares byte by byte after tolower; the unsigned char cast keeps bytes above 127 valid
    // arguments.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Trims spaces and tabs at both ends, and a stray CR at the end only.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Any status not listed here gets the phrase "Unknown".
std::string_view Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Unknown";
    }
}

// The body served for an Error500 fault: a fixed HTML page whose message is GBK-encoded to match
// its declared charset.
std::string ErrorPage() {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>500 Internal Server Error</title>\n"
           "</head>\n<body>\n<h1>500 Internal Server Error</h1>\n<p>" +
           MS_GBK("抱歉！服务器繁忙，请稍后再试。") + "</p>\n<hr/>Powered by Tengine</body>\n</html>\n";
}

// `connection` is the whole Connection line (and a Keep-Alive line when kept).
std::string StatusHead(int status, std::string_view contentType, std::size_t length,
                       const std::vector<std::string>& extra, std::string_view connection) {
    // Content-Length comes from the caller, not from a body, so a faulted answer can announce more
    // bytes than it sends.
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(Reason(status)) +
                       "\r\nServer: Tengine\r\nContent-Type: " + std::string(contentType) +
                       "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    for (const std::string& line : extra)
        head += line + "\r\n";
    head += connection;
    head += "\r\n";
    return head;
}

// Case-insensitive search of a comma-separated header list: "Keep-Alive, Upgrade" contains
// "keep-alive".
bool HasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (EqualsNoCase(Trim(list.substr(0, comma)), token)) return true;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

// The bytes of one request head and body waited for with a deadline; false when
// the client went, sent nothing in time, or sent too much.
enum class ReadResult { Ok, Gone, TooLarge };

// Reads until the blank line that ends the head; headEnd becomes its offset in `in`, which may
// already hold bytes left over from the previous request on this connection.
ReadResult ReadHead(int fd, std::string& in, std::chrono::steady_clock::time_point deadline, std::size_t& headEnd) {
    headEnd = in.find("\r\n\r\n");
    char buffer[16384];
    while (headEnd == std::string::npos) {
        // The size is checked before each read, so `in` can exceed kMaxHead by up to one buffer
        // before this fires.
        if (in.size() > kMaxHead) return ReadResult::TooLarge;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // The deadline covers the whole head, not each read; a timeout, an error and a closed peer
        // all count as Gone.
        if (left <= 0) return ReadResult::Gone;
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // poll returning 0 means the deadline passed with nothing to read.
        if (ready <= 0) return ReadResult::Gone;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ReadResult::Gone;
        // Searching resumes three bytes back, so a terminator split across reads, such as "\r\n\r"
        // followed by "\n", is still found.
        const std::size_t from = in.size() < 3 ? 0 : in.size() - 3;
        in.append(buffer, static_cast<std::size_t>(n));
        headEnd = in.find("\r\n\r\n", from);
    }
    return ReadResult::Ok;
}

// Sends both parts completely (or until the peer goes); false on failure.
bool SendAll(int fd, std::string_view a, std::string_view b) {
    // Head and body go to sendmsg as two pieces, so they are never copied into one buffer first.
    iovec parts[2] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()}};
    int first = 0;
    while (first < 2) {
        msghdr msg{};
        msg.msg_iov = parts + first;
        msg.msg_iovlen = static_cast<std::size_t>(2 - first);
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; the
        // 60-second send time-out set in Serve also ends here as a failure.
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        auto left = static_cast<std::size_t>(n);
        // Skips the parts sent in full, then moves the start of a partly sent one: with parts of
        // 100 and 500 bytes and n = 150, sending resumes at byte 50 of the body.
        while (first < 2 && left >= parts[first].iov_len) {
            left -= parts[first].iov_len;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return true;
}

}  // namespace

// The request line is split at its first two spaces, so a target containing a space leaves extra
// text in the version field, which then fails the HTTP/1. check.
std::optional<ParsedHead> ParseRequestHead(std::string_view head) {
    ParsedHead out;
    const auto lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const auto sp1 = line.find(' ');
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
    out.method = std::string(line.substr(0, sp1));
    out.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    out.version = std::string(line.substr(sp2 + 1));
    if (!out.version.starts_with("HTTP/1.") || out.target.empty()) return std::nullopt;
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view header = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        const auto colon = header.find(':');
        // Lines without a colon are skipped, and unrecognised headers are ignored.
        if (colon == std::string_view::npos) continue;
        const std::string_view name = header.substr(0, colon), value = Trim(header.substr(colon + 1));
        // Repeated Cookie headers are joined with "; ", and repeated Connection or
        // Proxy-Connection values with ",", so HasToken sees all of them.
        if (EqualsNoCase(name, "Host"))
            out.host = std::string(value);
        else if (EqualsNoCase(name, "Cookie"))
            out.cookie = out.cookie.empty() ? std::string(value) : out.cookie + "; " + std::string(value);
        else if (EqualsNoCase(name, "Content-Type"))
            out.contentType = std::string(value);
        else if (EqualsNoCase(name, "Connection") || EqualsNoCase(name, "Proxy-Connection"))
            out.connection += (out.connection.empty() ? "" : ",") + std::string(value);
        else if (EqualsNoCase(name, "Expect"))
            out.expectContinue = EqualsNoCase(value, "100-continue");
        else if (EqualsNoCase(name, "Content-Length")) {
            // Only digits are accepted, and the value is checked after each digit so it cannot
            // pass kMaxBody. An empty value gives 0, and a later Content-Length replaces an
            // earlier one.
            std::size_t n = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return std::nullopt;
                n = n * 10 + static_cast<std::size_t>(c - '0');
                if (n > kMaxBody) return std::nullopt;
            }
            out.contentLength = n;
        }
    }
    return out;
}

bool FillRequestTarget(const ParsedHead& head, Request& request) {
    std::string_view target = head.target;
    std::string_view authority = head.host;
    if (target.size() > 7 && EqualsNoCase(target.substr(0, 7), "http://")) {
        target.remove_prefix(7);
        const auto slash = target.find_first_of("/?#");
        authority = target.substr(0, slash);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    } else if (target.empty() || target.front() != '/') {
        return false;
    }
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos)
        authority = authority.substr(0, colon);
    if (authority.empty()) return false;
    request.host.clear();
    for (char c : authority)
        request.host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
    const auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    request.query = question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
    if (request.path.empty()) request.path = "/";
    return true;
}

// HTTP/1.0 keeps the connection only when asked to with keep-alive; later versions keep it unless
// close is sent.
bool WantsKeepAlive(const ParsedHead& head) {
    if (head.version == "HTTP/1.0") return HasToken(head.connection, "keep-alive");
    return !HasToken(head.connection, "close");
}

// Seconds from the config become millisecond counts, truncated: 1.5 s gives 1500.
HttpServer::HttpServer(Router& router, FaultPlan& faults, RequestLog& log, const MarketConfig& config)
    : m_router(router), m_faults(faults), m_log(log), m_stall(static_cast<long long>(config.stallSeconds * 1000)),
      m_idle(static_cast<long long>(config.idleTimeoutSeconds * 1000)), m_rtt(config.rttMs),
      m_connectRtts(config.connectRtts), m_maxConns(config.maxConnsPerClient) {}

HttpServer::~HttpServer() {
    // The process ends with _exit while threads wait for connections; nothing to join in practice.
    if (m_acceptor.joinable()) m_acceptor.detach();
    if (m_parker.joinable()) m_parker.detach();
}

// Binds to loopback only. With port 0 the system picks a port, and the real one is read back with
// getsockname. Returns -1 with the errno text in `error` on failure.
int HttpServer::Listen(int port, std::string& error) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(m_listenFd, 1024) < 0) {
        error = std::strerror(errno);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Call after Listen, because AcceptLoop uses m_listenFd; beyond the warm workers, Hand starts more
// on demand.
void HttpServer::Start(int warmThreads) {
    m_warmThreads = warmThreads;
    m_parker = std::thread([this] { ParkerLoop(); });
    for (int i = 0; i < warmThreads; ++i)
        std::thread([this] { WorkerLoop(); }).detach();
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

void HttpServer::AcceptLoop() {
    for (;;) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // Interrupted or aborted accepts are retried at once. Running out of descriptors,
            // buffers or memory waits 10 ms and retries. Any other error ends the accept thread.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        // Connection numbers start at 1 and rise with each accepted socket, refused ones included.
        Connection connection{fd, ++m_connections, text, Clock::now()};
        // A refused connection is logged with fault "refused" and closed without any answer.
        if (!Admit(fd, connection.peer)) {
            LogEntry entry;
            entry.fault = "refused";
            entry.connection = connection.number;
            entry.newConnection = true;
            m_log.Write(entry);
            ::close(fd);
            continue;
        }
        Hand(std::move(connection));
    }
}

// A connection goes to a waiting thread, or to a new one when none waits.
void HttpServer::Hand(Connection connection) {
    // The connection is queued under the lock. If the queue is now longer than the number of
    // waiting workers, a new detached worker starts; otherwise one waiter is woken. With 2 workers
    // waiting and 3 connections queued, a thread is added.
    std::lock_guard lock(m_queueMutex);
    m_queue.push_back(std::move(connection));
    if (static_cast<int>(m_queue.size()) > m_waitingThreads)
        std::thread([this] { WorkerLoop(); }).detach();
    else
        m_queueWake.notify_one();
}

void HttpServer::WorkerLoop() {
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        // m_waitingThreads counts the threads blocked in wait_for, and Hand compares it with the
        // queue length.
        ++m_waitingThreads;
        // Waits up to 30 s; the predicate guards against spurious wake-ups and against another
        // worker taking the connection first.
        const bool handed = m_queueWake.wait_for(lock, std::chrono::seconds(30), [this] { return !m_queue.empty(); });
        --m_waitingThreads;
        if (!handed) {
            // Threads beyond the warm ones end after a while without work.
            if (m_waitingThreads >= m_warmThreads) return;
            continue;
        }
        const Connection connection = std::move(m_queue.front());
        m_queue.pop_front();
        // The lock is released while serving, so Hand and other workers can use the queue
        // meanwhile.
        lock.unlock();
        Serve(connection);
        lock.lock();
    }
}

// Counts the peer's connections that are still open, ignoring those whose client has hung up; when
// m_maxConns is 0 or less there is no limit. An admitted socket stays in m_open until Forget.
bool HttpServer::Admit(int fd, const std::string& peer) {
    std::lock_guard lock(m_openMutex);
    if (m_maxConns > 0) {
        int open = 0;
        for (const auto& [other, state] : m_open) {
            if (state.peer != peer) continue;
            // A connection its client has closed is gone, though its thread may
            // not have noticed yet (a client opens its next one on reading an answer).
            pollfd probe{other, POLLRDHUP, 0};
            if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR))) continue;
            ++open;
        }
        if (open >= m_maxConns) return false;
    }
    m_open[fd] = OpenConnection{peer};
    return true;
}

// Erasing an fd not in m_open has no effect, so Forget may run again in finish for a socket
// already forgotten.
void HttpServer::Forget(int fd) {
    std::lock_guard lock(m_openMutex);
    m_open.erase(fd);
}

void HttpServer::Serve(const Connection& connection) {
    const int fd = connection.fd;
    // A client that stops reading must not hold a thread for ever.
    timeval sendLimit{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    // TCP_NODELAY sends each answer at once rather than holding small writes back to coalesce
    // them.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    std::string in;
    bool first = true;
    // finish closes quietly, while reject first sends a plain-text status with Connection: close;
    // both drop the socket from m_open.
    auto finish = [&] {
        Forget(fd);
        ::close(fd);
    };
    auto reject = [&](int status) {
        Forget(fd);
        const std::string body = std::string(Reason(status)) + "\n";
        SendAll(fd, StatusHead(status, "text/plain", body.size(), {}, "Connection: close\r\n"), body);
        ::close(fd);
    };
    for (;;) {
        // A new connection gets as long for its first request as it always had; a
        // kept one waits the idle time-out, as a real front end does.
        std::size_t headEnd = std::string::npos;
        const auto wait = first ? std::chrono::milliseconds(15000) : m_idle;
        const ReadResult read = ReadHead(fd, in, Clock::now() + wait, headEnd);
        if (read == ReadResult::Gone) return finish();
        if (read == ReadResult::TooLarge) return reject(400);
        // Only the bytes before the terminator are parsed, and headEnd + 4 is where the body
        // starts.
        const auto head = ParseRequestHead(std::string_view(in).substr(0, headEnd));
        // A malformed head is answered with 400 and ends the connection; the router never sees it.
        if (!head) return reject(400);
        Request request;
        request.method = head->method;
        request.version = head->version;
        request.cookie = head->cookie;
        request.client = connection.peer;
        request.connection = connection.number;
        request.newConnection = first;
        // Methods other than GET, HEAD and POST get 405, and the connection is closed.
        if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") return reject(405);
        if (!FillRequestTarget(*head, request)) return reject(400);
        const std::size_t bodyStart = headEnd + 4;
        // curl asks before it posts a larger form; without this it waits a second.
        if (head->expectContinue && head->contentLength > 0 && in.size() < bodyStart + head->contentLength)
            SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", {});
        char buffer[16384];
        // A peer that closes before the whole body arrives ends the connection without an answer.
        while (in.size() < bodyStart + head->contentLength) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return finish();
            in.append(buffer, static_cast<std::size_t>(n));
        }
        if (head->contentLength > 0) request.body = in.substr(bodyStart, head->contentLength);
        // Bytes past this request stay in `in` for the next pass, so pipelined requests are kept.
        in.erase(0, bodyStart + head->contentLength);

        // Route runs first because the fault decision needs the answer's shop and faultable flag.
        const Answer answer = m_router.Route(request);
        const std::string address = request.Absolute();
        const FaultDecision fault = m_faults.Decide(address, answer.shop, answer.faultable);
        // The network's share: the connection's set-up before its first answer, a round trip per answer.
        const auto now = Clock::now();
        auto due = now;
        // With m_rtt at 20 ms and m_connectRtts at 2, a connection opened at t and read at t+10 ms
        // is due at t+40, then t+60, so rttMs logs 50. Later requests wait only 20 ms. Fault
        // latency is added after network is measured, so the two are logged apart.
        if (first) due = std::max(due, connection.opened + m_rtt * m_connectRtts);
        due += m_rtt;
        const auto network = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        due += std::chrono::milliseconds(fault.latencyMs);
        if (due > now) std::this_thread::sleep_until(due);

        // Drop, Truncate and Stall always end the connection, whatever the client asked for.
        const bool closes =
            fault.kind == FaultKind::Drop || fault.kind == FaultKind::Truncate || fault.kind == FaultKind::Stall;
        const bool keep = WantsKeepAlive(*head) && !closes;
        // Counted as closed before the last answer leaves, so a client that
        // opens its next connection on reading it is not refused.
        if (!keep) Forget(fd);
        // The advertised timeout is the idle time in whole seconds, at least 1: an idle time of
        // 500 ms still advertises timeout=1.
        const std::string connectionLine = keep ? "Connection: Keep-Alive\r\nKeep-Alive: timeout=" +
                                                      std::to_string(std::max<long long>(1, m_idle.count() / 1000)) +
                                                      "\r\n"
                                                : std::string("Connection: close\r\n");

        const bool headOnly = request.method == "HEAD";
        // A HEAD answer carries the full Content-Length but no body bytes.
        const std::string_view body = answer.Body();
        LogEntry entry;
        entry.method = request.method;
        entry.address = address;
        entry.cookie = request.cookie;
        entry.status = answer.status;
        entry.fault = FaultName(fault.kind);
        entry.latencyMs = fault.latencyMs;
        entry.rttMs = static_cast<int>(network.count());
        entry.connection = connection.number;
        entry.newConnection = first;
        entry.version = request.version;
        entry.wall = answer.wall;
        bool sent = true;
        switch (fault.kind) {
        case FaultKind::None: {
            entry.size = headOnly ? 0 : body.size();
            // Each entry is written before its bytes go out, so the log holds the request even
            // when sending fails.
            m_log.Write(entry);
            sent =
                SendAll(fd, StatusHead(answer.status, answer.contentType, body.size(), answer.headers, connectionLine),
                        headOnly ? std::string_view() : body);
            break;
        }
        case FaultKind::Empty:
            // An Empty fault answers 200 with no body and none of the answer's own headers,
            // whatever status the router chose.
            entry.status = 200;
            m_log.Write(entry);
            sent = SendAll(fd, StatusHead(200, answer.contentType, 0, {}, connectionLine), {});
            break;
        case FaultKind::Error500: {
            const std::string page = ErrorPage();
            entry.status = 500;
            entry.size = headOnly ? 0 : page.size();
            m_log.Write(entry);
            sent = SendAll(fd, StatusHead(500, "text/html;charset=GBK", page.size(), {}, connectionLine),
                           headOnly ? std::string_view() : page);
            break;
        }
        case FaultKind::Truncate: {
            // Content-Length still announces the full body while only its first half is sent;
            // because closes holds, the connection then ends with the body short.
            const std::string_view half = body.substr(0, body.size() / 2);
            entry.size = half.size();
            m_log.Write(entry);
            SendAll(fd, StatusHead(answer.status, answer.contentType, body.size(), answer.headers, connectionLine),
                    half);
            break;
        }
        case FaultKind::ZeroByte: {
            // One NUL byte is inserted at the middle and counted in Content-Length: a 10-byte body
            // becomes 11 bytes, with the NUL at offset 5.
            std::string spoiled(body);
            spoiled.insert(spoiled.size() / 2, 1, '\0');
            entry.size = spoiled.size();
            m_log.Write(entry);
            sent = SendAll(
                fd, StatusHead(answer.status, answer.contentType, spoiled.size(), answer.headers, connectionLine),
                spoiled);
            break;
        }
        case FaultKind::Drop:
            // Drop logs status 0, and finish then closes the socket with nothing written.
            entry.status = 0;
            m_log.Write(entry);
            break;
        case FaultKind::Stall:
            entry.status = 0;
            m_log.Write(entry);
            // The socket, already removed from m_open above, goes to the parker, which closes it
            // after the stall time without a reply; this thread goes back to the pool.
            Park(fd);
            return;
        }
        // A failed send also closes the connection instead of reading another request.
        if (!keep || !sent) return finish();
        first = false;
    }
}

// Entries are keyed by their close time, and ParkerLoop treats the first entry as the next one
// due.
void HttpServer::Park(int fd) {
    std::lock_guard lock(m_parkMutex);
    m_parked.emplace(Clock::now() + m_stall, fd);
    m_parkWake.notify_one();
}

// Stalled connections wait here instead of holding a thread.
void HttpServer::ParkerLoop() {
    // Sleeps until Park notifies or until the first entry's time comes; a newly parked entry wakes
    // it to check again.
    std::unique_lock lock(m_parkMutex);
    for (;;) {
        if (m_parked.empty()) {
            // With nothing parked, it sleeps until Park notifies.
            m_parkWake.wait(lock);
            continue;
        }
        const auto due = m_parked.begin()->first;
        if (Clock::now() < due) {
            m_parkWake.wait_until(lock, due);
            continue;
        }
        const int fd = m_parked.begin()->second;
        m_parked.erase(m_parked.begin());
        ::close(fd);
    }
}

}  // namespace rongfan::marketsim
