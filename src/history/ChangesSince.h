#pragma once
// What changed in a shop since its last complete run before a given one: the
// line a search ends with.
#include <cstdint>
#include <optional>

#include "history/HistoryStore.h"

namespace rongfan::history {

struct ChangeCountsSince {
    RunInfo previous;  // the shop's newest complete run that started before `run`
    RunInfo run;
    ChangeCounts counts;  // from `previous` to `run`
};

// How many items of run `run` are new, removed and changed in price since the
// newest complete run of its shop that started before it (the same second
// counts by id); nothing when there is none.
HistoryResult<std::optional<ChangeCountsSince>> ChangeCountsSincePreviousRun(HistoryStore& store, std::int64_t run);

}  // namespace rongfan::history
