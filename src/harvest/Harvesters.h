#pragma once
// The two item detail harvesters: one result row per line of the item buffer.
#include <functional>
#include <string_view>

#include "search/SearchState.h"

namespace rongfan {

void TaobaoItemHarvester(const SearchContext& context);
void TmallItemHarvester(const SearchContext& context);

// The same runs on `itemIdText` in place of the text of the context's item buffer.
void TaobaoItemHarvester(const SearchContext& context, std::string_view itemIdText);
void TmallItemHarvester(const SearchContext& context, std::string_view itemIdText);

// The harvester of the shop's market (Taobao when the base address names the
// Taobao domain, else Tmall), on the calling thread.
void RunHarvester(const SearchContext& context);

// One item's steps once its row exists: its page, counters and services, every
// cell written to `row` as soon as it is cut. The row is not finished here. A
// run may wrap a step to watch what its item's requests bring.
using ItemHarvestStep = std::function<void(const SearchContext& context, int row, std::string_view line)>;
void HarvestTaobaoItem(const SearchContext& context, int row, std::string_view line);
void HarvestTmallItem(const SearchContext& context, int row, std::string_view line);
ItemHarvestStep HarvestStepFor(Market market);

// The text an item page of `market` must hold to be read at all (the end of
// its title): a page without it is asked for again, and in the end left unread.
const std::string& ItemPageMarker(Market market);

}  // namespace rongfan
