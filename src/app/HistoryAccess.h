#pragma once
// What the window reads from the history file: an old run's rows to show on
// the list, and the earlier run a new search of a shop is compared with. Each
// call opens its own connection (the recording run has its own) and says in
// Chinese what kept it from reading.
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ChangeMarks.h"
#include "history/HistoryStore.h"
#include "search/SearchState.h"

namespace rongfan {

struct HistoryRead {
    std::unique_ptr<history::HistoryStore> store;  // null when it could not be read
    QString problem;                               // why, for the window; empty when none
};

// Opens the file to read; a file that does not exist yet is no problem, only
// an empty history (no store).
HistoryRead OpenHistory(const std::string& file);

// The rows of run `run` as a search's state: its shop's base address and kind,
// its nine cells a row (in GBK, as a harvest leaves them), its item keys and
// numbers. Null with the reason in `problem` when it cannot be read.
std::shared_ptr<SearchState> LoadRunRows(history::HistoryStore& store, std::int64_t run, QString& problem);

// The newest complete run of `shopBase` that started before `before` (UTC, as
// the history writes times), as the marks' baseline; null when there is none.
std::shared_ptr<ChangeBaseline> LoadBaseline(history::HistoryStore& store, std::string_view shopBase,
                                             std::string_view before);

// The words the window shows for a run's status, and a stored time shown in
// the local time zone ("2024-05-01 18:22").
QString StatusText(history::RunStatus status);
QString LocalTimeShown(const std::string& utc);

}  // namespace rongfan
