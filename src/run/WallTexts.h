#pragma once
// What both programs show (GBK) when a run meets a wall, does not recognise
// the marketplace's pages, or searches a shop that does not exist.
#include <string>

#include "run/RunObserver.h"

namespace rongfan {

// "遇到滑块验证" and the like: what stopped the run.
std::string WallName(WallKind kind);
// The status while the run is paused at `wall`, and the reason it ends with
// there: the wall, and how many items remain.
std::string WallStatus(const RunWall& wall);
// The reason a run ends with when the user ends it at `wall`.
std::string WallEndedStatus(const RunWall& wall);

// The run ended because the item pages or the result pages no longer carry
// what the program reads.
std::string ItemLayoutUnrecognisedStatus();
std::string ListingLayoutUnrecognisedStatus();

// The address typed names no shop.
std::string MissingShopStatus();

}  // namespace rongfan
