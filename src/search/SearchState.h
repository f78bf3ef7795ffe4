#pragma once
// The state of one search that its routines share: the shop's base address
// and kind, SearchUrl, CapturedPage, ItemIdBuffer and the result rows.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "host/Host.h"
#include "host/HttpFetch.h"
#include "search/ItemIdBuffer.h"
#include "search/ItemKey.h"
#include "search/ResultTable.h"
#include "search/SearchWindow.h"

namespace rongfan {

enum class ShopKind { TaobaoShop, TmallShop, Neither };

class SearchState {
public:
    // The base address ("http://" and the host) the launch left in the address
    // box; walkers, harvesters and the report build their addresses from it.
    std::string BaseAddress() const;
    void SetBaseAddress(std::string address);
    // The kind the launch decided by the base address (Taobao, else Tmall).
    ShopKind Kind() const;
    void SetKind(ShopKind kind);
    // The market whose harvester runs: Taobao when the base address names the
    // Taobao domain, Tmall for every other shop.
    Market HarvestMarket() const;

    std::string SearchUrl() const;
    void SetSearchUrl(std::string url);
    std::string CapturedPage() const;
    void SetCapturedPage(std::string page);

    ItemIdBuffer& ItemIds() { return m_itemIds; }
    const ItemIdBuffer& ItemIds() const { return m_itemIds; }
    ResultTable& Results() { return m_results; }
    const ResultTable& Results() const { return m_results; }

private:
    mutable std::mutex m_mutex;
    std::string m_baseAddress;
    ShopKind m_kind = ShopKind::Neither;
    std::string m_searchUrl;
    std::string m_capturedPage;
    ItemIdBuffer m_itemIds;
    ResultTable m_results;
};

// What a worker routine runs with. Copied into the worker, so everything it
// points at stays alive for as long as the worker runs.
struct SearchContext {
    std::shared_ptr<SearchState> state;
    std::shared_ptr<SearchWindow> window;
    std::shared_ptr<SearchChain> chain;
    FetchFunction fetch;                                   // the run's session, or a test's answers
    std::function<void(std::chrono::milliseconds)> sleep;  // wakes early when the run stops
    std::function<void(CacheMode)> clearBrowserCache;      // the run's cookies and the browser's
    std::stop_token stop;                                  // requested when the run is stopped
    // How long one item's harvest may go on asking again (its page, its
    // services); nothing: the harvesters' own limit.
    std::optional<std::chrono::milliseconds> itemBudget;

    bool Stopped() const { return stop.stop_requested(); }
};

}  // namespace rongfan
