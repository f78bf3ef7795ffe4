#pragma once
// The two tables of a shop's changes that the analysis page and the digest
// page both show: the price moves and the items whose 30-day deals grew most.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "history/RunChanges.h"
#include "report/PageWriter.h"

namespace rongfan {

// The text of an item's link, for a page to choose what stands in for an
// empty title.
using ChangedItemName = std::function<std::string(const history::ChangedItem&)>;

// Title, old and new price, and the move of the lowest price, for every item
// of `changes` whose price text changed. Writes nothing when none did.
void WritePriceMoves(PageWriter& page, std::string_view tableId, const history::RunChanges& changes,
                     const ChangedItemName& name);

// Title, deals before and now, and the growth, for the items of `growth`
// (each has a 30-day deals change with both numbers). Writes nothing when it
// is empty.
void WriteDealsGrowth(PageWriter& page, std::string_view tableId, const std::vector<history::ChangedItem>& growth,
                      const ChangedItemName& name);

}  // namespace rongfan
