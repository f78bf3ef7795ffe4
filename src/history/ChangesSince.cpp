/*
 * Looks up the run, lists its shop's runs, takes the first complete one that started earlier, and
 * counts changes from it to the run; any store error is passed straight back.
 */
#include "history/ChangesSince.h"

#include <tuple>

namespace rongfan::history {

HistoryResult<std::optional<ChangeCountsSince>> ChangeCountsSincePreviousRun(HistoryStore& store, std::int64_t run) {
    auto info = store.FindRun(run);
    if (!info) return info.error();
    const auto runs = store.ListRuns(info->shopBase);
    if (!runs) return runs.error();
    const RunInfo* previous = nullptr;
    for (const RunInfo& candidate : *runs) {
        // Newest first: the first complete run older than `run` is the one.
        if (candidate.status != RunStatus::Complete) continue;
        // Compares start time, then id: an equal start falls to the lower id, and the run itself
        // is never chosen.
        if (std::tie(candidate.started, candidate.id) >= std::tie(info->started, info->id)) continue;
        previous = &candidate;
        break;
    }
    if (previous == nullptr) return std::optional<ChangeCountsSince>();
    auto counts = store.CountChanges(previous->id, run);
    if (!counts) return counts.error();
    return std::optional<ChangeCountsSince>(ChangeCountsSince{*previous, std::move(info.value()), counts.value()});
}

}  // namespace rongfan::history
