#pragma once
// A small HTTP/1.x server on 127.0.0.1 that behaves like a marketplace's
// front end seen across a network: kept connections (HTTP/1.0 with
// "Connection: Keep-Alive", HTTP/1.1 unless "Connection: close"), an idle
// time-out, round trips that cost time per connection, a bound on the
// connections one client may hold open, and the faults applied on the wire
// exactly as decided. Every open connection is served by a thread of its own
// (threads are reused), so kept idle connections never starve new ones and a
// delay holds only its own connection. It takes proxy-style absolute
// addresses and origin-form paths with a Host header.
#include "FaultPlan.h"
#include "HttpMessage.h"
#include "MarketConfig.h"
#include "RequestLog.h"
#include "Router.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace rongfan::marketsim {

// The request head parsed from the bytes before the empty line; nullopt when it is not HTTP.
struct ParsedHead {
    std::string method, target, version, host, cookie, contentType;
    std::string connection;  // the Connection and Proxy-Connection values, comma-separated
    std::size_t contentLength = 0;
    bool expectContinue = false;
};
std::optional<ParsedHead> ParseRequestHead(std::string_view head);
// Splits an absolute ("http://host:port/p?q") or origin-form ("/p?q") target into the request's
// host, path and query; false for targets this server does not take (CONNECT, "*").
bool FillRequestTarget(const ParsedHead& head, Request& request);
// Whether the client asks to keep the connection: HTTP/1.0 only with "keep-alive",
// HTTP/1.1 unless "close".
bool WantsKeepAlive(const ParsedHead& head);

class HttpServer {
public:
    HttpServer(Router& router, FaultPlan& faults, RequestLog& log, const MarketConfig& config);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:port (0: any free port); the bound port, or -1 with `error` set.
    int Listen(int port, std::string& error);
    // Starts accepting; `warmThreads` threads wait for new connections ahead of time.
    void Start(int warmThreads);

private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        int fd = -1;
        std::uint64_t number = 0;
        std::string peer;
        Clock::time_point opened;
    };
    struct OpenConnection {
        std::string peer;
    };

    void AcceptLoop();
    void WorkerLoop();
    void Hand(Connection connection);
    void Serve(const Connection& connection);
    // Registers the connection unless its client already holds the most it may.
    bool Admit(int fd, const std::string& peer);
    void Forget(int fd);
    void Park(int fd);
    void ParkerLoop();

    Router& m_router;
    FaultPlan& m_faults;
    RequestLog& m_log;
    std::chrono::milliseconds m_stall;
    std::chrono::milliseconds m_idle;
    std::chrono::milliseconds m_rtt;
    int m_connectRtts;
    int m_maxConns;
    int m_listenFd = -1;
    std::thread m_acceptor;
    std::atomic<std::uint64_t> m_connections{0};

    std::mutex m_openMutex;
    std::unordered_map<int, OpenConnection> m_open;

    std::mutex m_queueMutex;
    std::condition_variable m_queueWake;
    std::deque<Connection> m_queue;
    int m_waitingThreads = 0;
    int m_warmThreads = 0;

    std::thread m_parker;
    std::mutex m_parkMutex;
    std::condition_variable m_parkWake;
    std::multimap<Clock::time_point, int> m_parked;
};

}  // namespace rongfan::marketsim
