#pragma once
// The two item detail harvesters: one result row per line of the item buffer.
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
// cell written to `row` as soon as it is cut. The row is not finished here.
using ItemHarvestStep = void (*)(const SearchContext& context, int row, std::string_view line);
void HarvestTaobaoItem(const SearchContext& context, int row, std::string_view line);
void HarvestTmallItem(const SearchContext& context, int row, std::string_view line);
ItemHarvestStep HarvestStepFor(Market market);

}  // namespace rongfan
