#pragma once
// Servers the fetch tests talk to: all on 127.0.0.1, a free port, stopped by
// their destructors. HttpTestServer answers through cpp-httplib; RawServer
// writes bytes by hand for the answers a well-behaved server never gives
// (stalls, truncated bodies, bodies without a length), and serves the
// many-threads test, where the whole server must be visible to ThreadSanitizer
// (Debian's cpp-httplib is a prebuilt library it cannot see into).
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace rongfan::test {

// Clears every proxy variable for the life of the object (a developer's own proxy
// must not carry the tests' requests away) and puts the old values back after.
class ScopedProxyEnv {
public:
    ScopedProxyEnv() {
        for (const char *name : kNames) {
            const char *value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~ScopedProxyEnv() {
        for (const auto &[name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    ScopedProxyEnv(const ScopedProxyEnv &) = delete;
    ScopedProxyEnv &operator=(const ScopedProxyEnv &) = delete;

    static void Set(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }

private:
    static constexpr std::array kNames{"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                       "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class HttpTestServer {
public:
    // Routes must be in place before the server starts listening.
    explicit HttpTestServer(const std::function<void(httplib::Server &)> &routes) {
        routes(m_server);
        // One request per connection: a kept connection would hold the server's
        // end for its keep-alive time after the test is over. The kept
        // connections are the RawServer's to test.
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) throw std::runtime_error("cannot bind a test server");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~HttpTestServer() {
        m_server.stop();
        m_thread.join();
    }
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    int Port() const { return m_port; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// One request on an accepted connection of a RawServer.
class RawConnection {
public:
    RawConnection(int fd, std::string head, std::function<bool(std::chrono::milliseconds)> waitForRelease,
                  int number = 1, int request = 1)
        : m_fd(fd), m_head(std::move(head)), m_waitForRelease(std::move(waitForRelease)), m_number(number),
          m_request(request) {}

    const std::string &Head() const { return m_head; }
    // Which connection this is (from 1, in the order they were accepted), and
    // which request on it (from 1; above 1 only on a kept connection).
    int Number() const { return m_number; }
    int Request() const { return m_request; }
    // False once the client has gone.
    bool Send(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // On a kept connection: close it after this answer.
    void Close() const { m_close = true; }
    bool Closing() const { return m_close; }
    // Keeps the connection open and silent until the test releases it or the
    // server stops; false when even the safety limit ran out.
    bool Hold() const { return m_waitForRelease(std::chrono::seconds(30)); }
    void Pause(std::chrono::milliseconds d) const { std::this_thread::sleep_for(d); }

private:
    int m_fd;
    std::string m_head;
    std::function<bool(std::chrono::milliseconds)> m_waitForRelease;
    int m_number;
    int m_request;
    mutable bool m_close = false;
};

class RawServer {
public:
    using Handler = std::function<void(const RawConnection &)>;

    // `concurrent`: each connection gets its own thread (the handler must then be
    // thread-safe); otherwise connections are answered one after the other.
    // `keepAlive`: a connection serves request after request until the client
    // closes it or the handler calls Close(); otherwise it closes after one.
    explicit RawServer(Handler handler, bool concurrent = false, bool keepAlive = false)
        : m_handler(std::move(handler)), m_concurrent(concurrent), m_keepAlive(keepAlive) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            throw std::runtime_error("cannot bind a raw test server");
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~RawServer() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_cv.notify_all();
        m_thread.join();
        for (std::thread &t : m_connections)
            t.join();
        ::close(m_listen);
    }
    RawServer(const RawServer &) = delete;
    RawServer &operator=(const RawServer &) = delete;

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int Port() const { return m_port; }

    // The request heads received so far, in order.
    std::vector<std::string> Heads() const {
        std::lock_guard lock(m_mutex);
        return m_heads;
    }
    // Connections accepted so far, and the most that were open at once.
    int Connections() const {
        std::lock_guard lock(m_mutex);
        return m_accepted;
    }
    int MostOpenAtOnce() const {
        std::lock_guard lock(m_mutex);
        return m_mostOpen;
    }
    // Whether a handler is inside Hold() right now.
    bool Holding() const { return m_holding; }
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
    }

private:
    bool Stopping() const {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    void Serve() {
        while (!Stopping()) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            int number = 0;
            {
                std::lock_guard lock(m_mutex);
                number = ++m_accepted;
                m_mostOpen = std::max(m_mostOpen, ++m_open);
            }
            if (m_concurrent)
                m_connections.emplace_back([this, fd, number] { Answer(fd, number); });
            else
                Answer(fd, number);
        }
    }

    void Answer(int fd, int number) {
        for (int request = 1;; ++request) {
            const std::string head = ReadHead(fd);
            // A kept connection the client closed (or left silent) ends here.
            if (request > 1 && head.empty()) break;
            {
                std::lock_guard lock(m_mutex);
                m_heads.push_back(head);
            }
            RawConnection connection(
                fd, head, [this](std::chrono::milliseconds limit) { return WaitForRelease(limit); }, number, request);
            m_handler(connection);
            if (!m_keepAlive || connection.Closing() || Stopping()) break;
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        std::lock_guard lock(m_mutex);
        --m_open;
    }

    bool WaitForRelease(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        m_holding = true;
        const bool woken = m_cv.wait_for(lock, limit, [this] { return m_released || m_stopping; });
        m_holding = false;
        return woken;
    }

    // Reads up to the blank line after the headers, or until the client goes
    // quiet (5 s) or the server stops.
    std::string ReadHead(int fd) const {
        std::string head;
        char buffer[4096];
        int quiet = 0;
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (ready < 0 || Stopping()) break;
            if (ready == 0) {
                if (++quiet == 100) break;
                continue;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<size_t>(n));
        }
        return head;
    }

    Handler m_handler;
    bool m_concurrent = false;
    bool m_keepAlive = false;
    int m_accepted = 0;
    int m_open = 0;
    int m_mostOpen = 0;
    std::vector<std::thread> m_connections; // touched by the accepting thread only, then joined
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_heads;
    bool m_stopping = false;
    bool m_released = false;
    std::atomic<bool> m_holding{false};
};

// A port on 127.0.0.1 with nobody listening (bound, then closed again).
inline int RefusingPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace rongfan::test
