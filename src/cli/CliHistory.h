#pragma once
// What the commands of rongfan-cli do with the history file: which file, the
// shop address as the search cleans it, opening it to read, recording a run
// into it, and the line a search ends with.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/CliProgress.h"
#include "cli/Command.h"
#include "history/HistoryStore.h"
#include "run/RunRecorder.h"
#include "run/SearchRun.h"

namespace rongfan {

// The --db given, or the default file.
std::string HistoryFilePath(const std::string& databaseFile);

// The shop's base address (UTF-8) as the search cleans `typed` (UTF-8);
// nothing when the search would refuse it.
std::optional<std::string> CleanShopAddress(std::string_view typed);

struct OpenedHistory {
    std::unique_ptr<history::HistoryStore> store;  // null when missing or refused
    bool missing = false;                          // no file there: nothing recorded yet (none is made)
};
// Opens `path` for a command that reads the history; a refusal is said on `progress`.
OpenedHistory OpenHistory(const std::string& path, const CliContext& context, CliProgress& progress);

// Records `run` into `path` from its launch on. When the file is in trouble
// the run goes on without it, and `progress` says so once, with the reason.
std::shared_ptr<RunRecorder> RecordRun(SearchRun& run, const std::string& path, const CliContext& context,
                                       CliProgress& progress);

// For a complete recorded run of a shop with an earlier complete run, one
// status line: how many items are new, removed, and changed in price.
void ReportChangesSincePrevious(RunRecorder& recorder, CliProgress& progress);

}  // namespace rongfan
