#pragma once
// The analysis page of a run: how a shop is doing at a glance. One
// self-contained HTML file in UTF-8: no request leaves it (a content security
// policy forbids them), it reads and prints without its script, and the few
// lines of script it has only sort the tables.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/RunChanges.h"
#include "search/ResultTable.h"
#include "search/Totals.h"

namespace rongfan {

// The run the page is about. Texts are UTF-8.
struct AnalysisRun {
    std::string shopTitle;    // the report title; empty: the address stands for the shop
    std::string shopAddress;  // the base address
    std::string started;      // UTC, "2026-12-12T18:22:02Z"
    std::string status;       // "complete", "partial", "blocked", "failed"
    std::string reason;       // why it ended early, when it did
};

// An earlier run of the same shop, as the history keeps it.
struct PastRun {
    std::int64_t id = 0;
    std::string started;  // UTC
    std::string status;
    Totals totals;
};

struct AnalysisHistory {
    std::vector<PastRun> runs;  // the shop's earlier runs, newest first
    // What changed since the shop's last complete run before this one, and when that run started.
    std::optional<history::RunChanges> changes;
    std::string changesSince;
};

struct AnalysisInput {
    AnalysisRun run;
    std::vector<ResultCells> rows;  // GBK, as harvested, in list order
    AnalysisHistory history;
    // Stands in the script's nonce; empty: a random one. Only tests set it.
    std::string nonce;
};

std::string RenderAnalysisPage(const AnalysisInput& input);

// "2026-12-13 02:22（UTC+08:00）": a stored UTC time in this machine's time
// zone; a text that is no such time is returned as it is.
std::string LocalTimeText(const std::string& utc);

// The Chinese word for a run status ("complete" -> "完整").
std::string StatusWord(const std::string& status);

}  // namespace rongfan
