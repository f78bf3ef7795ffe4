#pragma once
// A request as the router sees it and the answer it gives, before the wire.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rongfan::marketsim {

struct Shop;

struct Request {
    std::string method;            // GET, HEAD, POST
    std::string version;           // HTTP/1.0 or HTTP/1.1
    std::string host;              // lower case, without port
    std::string path;              // "/search.htm"
    std::string query;             // without "?", as sent
    std::string cookie;            // the Cookie header
    std::string body;              // POST body
    std::string client;            // the peer address: one client of the marketplace
    std::uint64_t connection = 0;  // number of the connection it came on, from 1
    bool newConnection = true;     // the first request on its connection
    // "http://" host path ["?" query]: the address the log and the fault decisions use.
    std::string Absolute() const { return "http://" + host + path + (query.empty() ? "" : "?" + query); }
};

// What an answer is to the marketplace: which answers a wall replaces depends on it.
enum class PageKind {
    Other,         // error pages, redirects of no shop, the marketplace's own control pages
    Home,          // a shop's home page
    Listing,       // a search result page
    AsyncListing,  // an asynchronous search answer
    Item,          // an item page
    Service,       // counter, detail-skip, rate counter, rating
};

struct Answer {
    int status = 200;
    std::string contentType = "text/html;charset=GBK";
    std::vector<std::string> headers;  // extra header lines without CR LF
    std::string body;
    std::shared_ptr<const std::string> sharedBody;  // large pages built once, served without a copy
    const Shop* shop = nullptr;                     // the shop whose fault settings apply
    bool faultable = true;                          // the login pages are never faulted
    PageKind kind = PageKind::Other;
    std::string_view wall = "none";  // the wall this answer is, if any

    std::string_view Body() const { return sharedBody ? std::string_view(*sharedBody) : std::string_view(body); }
};

}  // namespace rongfan::marketsim
