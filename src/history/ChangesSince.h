#pragma once
// What changed in a shop since its last complete run before a given one: the
// line a search ends with, and the marks a window puts beside the new rows.
#include <cstdint>
#include <optional>

#include "history/HistoryStore.h"

namespace rongfan::history {

struct ChangesSince {
    RunInfo previous;  // the shop's newest complete run that started before `run`
    RunInfo run;
    RunChanges changes;  // from `previous` to `run`
};

// The changes of run `run` since the newest complete run of its shop that
// started before it (the same second counts by id); nothing when there is none.
HistoryResult<std::optional<ChangesSince>> ChangesSincePreviousRun(HistoryStore& store, std::int64_t run);

}  // namespace rongfan::history
