#pragma once
// One TCP connection to marketsim, spoken to byte by byte: for the tests of
// kept connections, round trips and refusals, where a library client would
// hide what happens on the wire.
#include <chrono>
#include <optional>
#include <string>

namespace rongfan::marketsim::test {

struct RawAnswer {
    int status = 0;
    std::string head;                                   // status line and headers
    std::string body;                                   // exactly Content-Length bytes
    std::string Header(const std::string& name) const;  // first value, case-insensitive name; "" when absent
};

class RawClient {
public:
    explicit RawClient(int port);  // connects to 127.0.0.1:port
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    bool Send(const std::string& bytes);
    // A GET of `url` in proxy form, with extra header lines (each ending in CR LF).
    bool Get(const std::string& url, const std::string& version, const std::string& headers = {});
    // The next answer; nullopt when the connection ends first or nothing comes within `patience`.
    std::optional<RawAnswer> Read(std::chrono::milliseconds patience = std::chrono::seconds(60));
    // Waits up to `patience` for the server to end the connection; true when it did.
    bool ClosedByServer(std::chrono::milliseconds patience);
    void Close();

private:
    int m_fd = -1;
    std::string m_pending;
};

}  // namespace rongfan::marketsim::test
