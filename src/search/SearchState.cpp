/*
 * Guards the strings and the kind of one search with a single mutex, handing out copies so that
 * workers and the window can read while another thread sets them. The item buffer and the result
 * table keep their own locks.
 */
#include "search/SearchState.h"

#include "host/EndpointTable.h"
#include "text/Text.h"

namespace rongfan {

std::string SearchState::BaseAddress() const {
    std::lock_guard lock(m_mutex);
    return m_baseAddress;
}

void SearchState::SetBaseAddress(std::string address) {
    std::lock_guard lock(m_mutex);
    // The address is taken by value and moved in, so any copy is made before the lock is held.
    m_baseAddress = std::move(address);
}

ShopKind SearchState::Kind() const {
    std::lock_guard lock(m_mutex);
    return m_kind;
}

void SearchState::SetKind(ShopKind kind) {
    std::lock_guard lock(m_mutex);
    m_kind = kind;
}

// Reads the address through BaseAddress, so no lock is held here, and the address may change
// before a later call.
Market SearchState::HarvestMarket() const {
    // Only the Taobao domain is looked for: every other shop is harvested as a Tmall shop.
    return ContainsText(BaseAddress(), EndpointTable::TaobaoDomain) ? Market::Taobao : Market::Tmall;
}

std::string SearchState::SearchUrl() const {
    std::lock_guard lock(m_mutex);
    return m_searchUrl;
}

void SearchState::SetSearchUrl(std::string url) {
    std::lock_guard lock(m_mutex);
    m_searchUrl = std::move(url);
}

std::string SearchState::CapturedPage() const {
    std::lock_guard lock(m_mutex);
    return m_capturedPage;
}

void SearchState::SetCapturedPage(std::string page) {
    std::lock_guard lock(m_mutex);
    m_capturedPage = std::move(page);
}

}  // namespace rongfan
