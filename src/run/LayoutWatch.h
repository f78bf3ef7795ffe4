#pragma once
// Whether the pages a run reads still carry the markers its routines read.
// The marketplace changes its pages now and then; a program that reads the
// old layout then finds no title, no price and no item, and must say so
// rather than present empty cells, or an empty list, as the shop's data.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/HttpFetch.h"

namespace rongfan {

class LayoutWatch {
public:
    // The item pages judged: the first this many whose page answered at all.
    static constexpr int ItemSample = 50;
    // More than this share of them without the marker: the layout is not recognised.
    static constexpr int UnrecognisedPercent = 20;

    enum class Verdict { Undecided, Recognised, Unrecognised };

    // An item's harvest is over: whether its page answered at all, and whether
    // an answer held the marker. Items whose page never answered are not
    // judged. The verdict once the sample is full.
    Verdict NoteItem(bool pageAnswered, bool recognised);
    // At the end of a harvest: the verdict over all the items judged, when
    // they were fewer than the sample.
    Verdict Final() const;
    int Judged() const;
    int UnrecognisedItems() const;

    // Every result page the walk fetched (an empty or failed one, or the
    // marketplace's "default render error", says nothing of the layout).
    void NoteListing(std::string_view page);
    // The walk found no item although result pages answered (or, when it
    // fetched none, the captured search page it read), and none of them said
    // that the shop lists nothing.
    bool ListingUnrecognised(std::size_t itemsFound, std::string_view capturedPage) const;

    // The first page that was not recognised, for a bug report.
    struct Sample {
        std::string address;
        Bytes body;
    };
    void KeepSample(std::string_view address, std::string_view body);
    std::optional<Sample> TakeSample();

private:
    Verdict verdictOver(int judged, int unrecognised) const;

    mutable std::mutex m_mutex;
    int m_judged = 0;
    int m_unrecognised = 0;
    int m_fetchedListings = 0;
    int m_listings = 0;
    bool m_emptyShop = false;
    std::optional<Sample> m_sample;
};

// Writes `sample` into `folder` (made when missing) as a file named after its
// host and item id, and returns its path; empty when it could not be written.
std::string KeepUnrecognisedPage(const std::string& folder, const LayoutWatch::Sample& sample);

}  // namespace rongfan
