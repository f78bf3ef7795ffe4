#pragma once
// The digest of the watched shops for people and programs: a readable text,
// a page, and JSON. All UTF-8.
#include <string>

#include "history/Digest.h"

namespace rongfan {

// One block per shop: its last two complete runs, how many items are new,
// removed and moved in price, the first few of each and the items whose
// 30-day deals grew most; a shop without two complete runs says so.
std::string DigestToText(const history::Digest& digest);

// The same as a self-contained page (see PageWriter.h), with every item.
std::string DigestToHtml(const history::Digest& digest);

// {"days", "until", "shops": [{"shop", "title", "kind", "last_run", "runs_in_period",
//  "compared", "older": {"id", "started", "items"}, "newer": {…}, "added": [item],
//  "removed": [item], "price_moves": [{"key", "title", "url", "old", "new",
//  "low_delta", "high_delta"}], "deals_growth": [{"key", "title", "url", "old",
//  "new", "growth"}]}]}, where an item is {"key", "title", "price", "deals30",
// "url"}; cells as harvested, numbers where both runs have them, else null.
std::string DigestToJson(const history::Digest& digest);

}  // namespace rongfan
