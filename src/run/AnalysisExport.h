#pragma once
// The analysis page of a run with what the history knows of its shop: the
// totals of its earlier runs and what changed since the last complete one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "report/AnalysisPage.h"
#include "search/ResultTable.h"

namespace rongfan {

// How many earlier runs of a shop the page shows.
inline constexpr std::int64_t AnalysisPastRuns = 20;

struct AnalysisGathered {
    AnalysisInput input;
    // Why the history could not be read (English, from the store); the page
    // then shows the run alone.
    std::string historyTrouble;
};

// The page's input for `run` (its shop's base address in run.shopAddress) and
// its `rows`. With a `store`, the shop's earlier runs that have rows (not
// `recordedAs`, the run's own record when it has one), newest first, and for
// a complete run the changes since the newest earlier complete run.
AnalysisGathered GatherAnalysis(const AnalysisRun& run, const std::vector<ResultRow>& rows,
                                history::HistoryStore* store, std::optional<std::int64_t> recordedAs);

}  // namespace rongfan
