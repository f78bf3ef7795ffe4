#pragma once
// Taking up a run that stopped early: its item list as the walk wrote it and
// the rows it had finished, read back from the history into the engine's
// texts, so that only the items still missing are harvested.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harvest/HarvestSteps.h"
#include "history/HistoryStore.h"
#include "search/SearchState.h"

namespace rongfan {

class SearchRun;

struct ResumePlan {
    std::int64_t run = 0;
    std::string shopBase;  // GBK, as the launch left it
    ShopKind kind = ShopKind::TaobaoShop;
    std::vector<std::string> lines;  // the item list in position order, GBK
    FinishedRows finished;           // the rows already recorded, by item number, GBK
};

// The kinds as the history names them, both ways.
history::ShopKind HistoryKindOf(ShopKind kind);
ShopKind ShopKindOf(history::ShopKind kind);

// What run `run` of `store` holds for a resume. The caller has checked (or
// reopened) the run; a run without an item list gives an empty `lines`.
history::HistoryResult<ResumePlan> LoadResumePlan(history::HistoryStore& store, std::int64_t run);

// Why run `info` cannot be resumed (UTF-8), or nothing when it can: it must
// have stopped early (partial or blocked) after its walk had listed the items.
std::optional<std::string> WhyNotResumable(const history::RunInfo& info);

// Puts `plan` into the run's state: the shop, its kind, the item list and the
// finished rows. The run then goes straight to its harvest (no capture, no walk).
void ApplyResumePlan(SearchRun& run, const ResumePlan& plan);

}  // namespace rongfan
