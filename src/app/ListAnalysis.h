#pragma once
// The analysis page of the rows a list shows: the page of their run, with what
// the history knows of their shop. Apart from the window's history helpers,
// which put the same times into the window's own texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "search/ResultTable.h"

namespace rongfan {

// The run whose rows the list shows. Texts are UTF-8.
struct ListRun {
    std::string shopAddress;  // the base address
    std::string started;      // UTC, as the history writes times
    std::string status;       // "complete", "partial", "blocked", "failed"
    std::string reason;       // why it ended early, when it did
    // The run's own record in the history, which is not one of the shop's
    // earlier runs. `fromHistory`: the rows are that record's, so its time,
    // status and reason are the page's.
    std::optional<std::int64_t> recordedAs;
    bool fromHistory = false;
};

struct ListAnalysis {
    std::string page;            // UTF-8 HTML
    std::string historyTrouble;  // why the history could not be read; empty when it could
};

ListAnalysis AnalyseList(ListRun run, const std::vector<ResultRow>& rows, history::HistoryStore* store);

}  // namespace rongfan
