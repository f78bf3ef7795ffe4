/*
 * Tallies, under one mutex, whether the item pages and result pages a run reads still match the
 * layout its routines expect, and keeps the first unrecognised page for a report. NoteItem fills a
 * fixed sample of answered item pages and gives a verdict only once it is full, while Final judges
 * whatever was gathered. NoteListing counts result pages, so that ListingUnrecognised can tell a
 * walk that read nothing from a shop that lists nothing. KeepSample holds one page until
 * TakeSample hands it over, and KeepUnrecognisedPage writes it to disk.
 */
#include "run/LayoutWatch.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/Host.h"
#include "text/Gbk.h"
#include "text/Text.h"

namespace rongfan {

LayoutWatch::Verdict LayoutWatch::verdictOver(int judged, int unrecognised) const {
    // With nothing judged there is no verdict, rather than a share of zero.
    if (judged == 0) return Verdict::Undecided;
    // Compared in integers, with no division: with 50 judged, 10 unrecognised gives 1000 > 1000,
    // false, so Recognised; 11 gives 1100 > 1000, Unrecognised.
    return unrecognised * 100 > judged * UnrecognisedPercent ? Verdict::Unrecognised : Verdict::Recognised;
}

LayoutWatch::Verdict LayoutWatch::NoteItem(bool pageAnswered, bool recognised) {
    std::lock_guard lock(m_mutex);
    // Items after the sample is full, or whose page never answered, change no count, so the
    // verdict stays fixed after the fiftieth answered item.
    if (pageAnswered && m_judged < ItemSample) {
        ++m_judged;
        if (!recognised) ++m_unrecognised;
    }
    // Before the sample fills this stays Undecided, however many failed; Final judges a shorter
    // run.
    return m_judged < ItemSample ? Verdict::Undecided : verdictOver(m_judged, m_unrecognised);
}

LayoutWatch::Verdict LayoutWatch::Final() const {
    std::lock_guard lock(m_mutex);
    return verdictOver(m_judged, m_unrecognised);
}

int LayoutWatch::Judged() const {
    std::lock_guard lock(m_mutex);
    return m_judged;
}

int LayoutWatch::UnrecognisedItems() const {
    std::lock_guard lock(m_mutex);
    return m_unrecognised;
}

namespace {

// What a shop without items shows where its items would be.
bool saysEmpty(std::string_view page) {
    return ContainsText(page, RF_GBK("没找到符合条件的商品"));
}

}  // namespace

void LayoutWatch::NoteListing(std::string_view page) {
    // A broken page counts as fetched but not as a listing, so it can neither prove nor disprove
    // the layout.
    const bool unread = page.empty() || ContainsText(page, "default render error");
    const bool empty = !unread && saysEmpty(page);
    std::lock_guard lock(m_mutex);
    ++m_fetchedListings;
    if (unread) return;
    ++m_listings;
    // Once any readable page says the shop is empty, that holds for the rest of the run.
    m_emptyShop = m_emptyShop || empty;
}

bool LayoutWatch::ListingUnrecognised(std::size_t itemsFound, std::string_view capturedPage) const {
    if (itemsFound > 0) return false;
    std::lock_guard lock(m_mutex);
    // A walk that fetched nothing read its items from the captured page alone.
    if (m_fetchedListings == 0) return !capturedPage.empty() && !saysEmpty(capturedPage);
    // When pages were fetched and every one was broken, this gives false, as it does when any of
    // them said the shop is empty.
    return m_listings > 0 && !m_emptyShop;
}

void LayoutWatch::KeepSample(std::string_view address, std::string_view body) {
    std::lock_guard lock(m_mutex);
    // Later pages are ignored until TakeSample empties the slot.
    if (!m_sample) m_sample = Sample{std::string(address), Bytes(body)};
}

std::optional<LayoutWatch::Sample> LayoutWatch::TakeSample() {
    std::lock_guard lock(m_mutex);
    // Leaves the slot empty, so a second call returns nothing and KeepSample may store again.
    return std::exchange(m_sample, std::nullopt);
}

namespace {

// The address's host and the digits of its first "id=", or its path, as a
// file name: letters, digits, dots and dashes only.
std::string sampleName(std::string_view address) {
    const std::size_t scheme = address.find("://");
    std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
    std::string name;
    for (const char c : rest.substr(0, rest.find_first_of("/?#:")))
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') name += c;
    if (name.empty()) name = "page";
    std::string id;
    const std::size_t at = address.find("id=");
    if (at != std::string_view::npos)
        for (std::size_t i = at + 3; i < address.size() && std::isdigit(static_cast<unsigned char>(address[i])); ++i)
            id += address[i];
    name += id.empty() ? "-listing" : "-" + id;
    return name + ".html";
}

}  // namespace

std::string KeepUnrecognisedPage(const std::string& folder, const LayoutWatch::Sample& sample) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A folder that cannot be made gives an empty path, and no write is tried.
    if (error) return {};
    const std::string path = (std::filesystem::path(folder) / sampleName(sample.address)).string();
    return WriteWholeFile(path, sample.body).ok ? path : std::string();
}

}  // namespace rongfan
