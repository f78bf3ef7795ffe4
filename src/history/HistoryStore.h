#pragma once
// The local history: one SQLite file that keeps every run of the program.
//
// A store object owns one connection. Every call is serialised inside, so one
// writer may be shared by several threads; a reader (the history window, a
// CLI command) opens its own object on the same file. Several processes may
// record into one file at once: the file is in WAL mode and each call waits
// up to the busy time-out for the others.
//
// A run is written as it goes: BeginRun when it starts, SetItemList when the
// walk has listed the items, AddRows for each batch of harvested items (one
// transaction per batch), EndRun at its end. A crash loses at most the batch
// being written; the next open turns a run whose writer is gone into a
// partial run, which ReopenRun takes up again.
//
// No call throws. Each answers with its value or a HistoryError that says,
// in English and Chinese, what is wrong with the file and what to do.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/HistoryError.h"
#include "history/HistoryTypes.h"
#include "history/RunChanges.h"

namespace rongfan::history {

struct HistoryOptions {
    // How long a call waits while another connection writes.
    std::chrono::milliseconds busyTimeout{5000};
    // A ceiling on the file's size in pages of 4 KiB; writes past it fail as
    // on a full disk. Unset: no ceiling but the disk's.
    std::optional<std::int64_t> maxPages;
};

class HistoryStore {
public:
    // Opens `path` (UTF-8), making it and its folders when missing, and brings
    // its schema up to date. A file of a newer version is refused before
    // anything in it changes. Runs left `running` by a process that no longer
    // exists become `partial`.
    static HistoryResult<std::unique_ptr<HistoryStore>> Open(const std::string& path,
                                                             const HistoryOptions& options = {});
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::string& path() const { return m_path; }

    // --- Recording -------------------------------------------------------
    // A new `running` run; the shop is added or its kind and title updated.
    HistoryResult<std::int64_t> BeginRun(const RunStart& start);
    // The shop's report title, once the run has learnt it.
    HistoryStatus SetShopTitle(std::int64_t run, std::string_view title);
    // The item list the walk produced, replacing any earlier list of the run
    // and the rows recorded against it.
    HistoryStatus SetItemList(std::int64_t run, std::span<const RunItem> items);
    // A batch of finished rows, in one transaction. A row for a position that
    // already has one replaces it.
    HistoryStatus AddRows(std::int64_t run, std::span<const RecordedRow> rows);
    // The run's end: `status` is any but Running; `reason` says why, in the
    // caller's words (may be empty for a complete run).
    HistoryStatus EndRun(std::int64_t run, RunStatus status, std::string_view reason);
    // A partial or blocked run becomes `running` again, written by this
    // process, with its item list and rows as they were.
    HistoryStatus ReopenRun(std::int64_t run);
    // Moves the write-ahead log into the file (e.g. before copying it).
    HistoryStatus Checkpoint();

    // --- Reading ---------------------------------------------------------
    // Newest first; only `shopBase`'s when given; at most `limit` when given.
    HistoryResult<std::vector<RunInfo>> ListRuns(std::optional<std::string_view> shopBase = std::nullopt,
                                                 std::optional<std::int64_t> limit = std::nullopt);
    HistoryResult<RunInfo> FindRun(std::int64_t run);
    // The run's rows in position order.
    HistoryResult<std::vector<RecordedRow>> RunRows(std::int64_t run);
    // The run's item list in position order.
    HistoryResult<std::vector<RunItem>> RunItems(std::int64_t run);
    // The positions that have a row, ascending: what a resume may skip.
    HistoryResult<std::vector<std::int64_t>> RecordedPositions(std::int64_t run);
    // The shop's two newest complete runs; empty when it has fewer.
    HistoryResult<std::optional<RunPair>> LastTwoCompleteRuns(std::string_view shopBase);
    // The newest run that stopped early (partial or blocked), of one shop or of all.
    HistoryResult<std::optional<RunInfo>> NewestUnfinishedRun(std::optional<std::string_view> shopBase = std::nullopt);
    // The shops with a run started in the `days` days before `now` (default:
    // the present), the most recently run first.
    HistoryResult<std::vector<ShopInfo>> ShopsRunWithin(int days, std::optional<std::string_view> now = std::nullopt);
    // What changed from run `older` to run `newer`, matched by item key.
    HistoryResult<RunChanges> Changes(std::int64_t older, std::int64_t newer);
    // How many items are new, removed and changed in price from `older` to
    // `newer`: the counts of Changes, read from the keys and prices only.
    HistoryResult<ChangeCounts> CountChanges(std::int64_t older, std::int64_t newer);

private:
    struct Connection;
    HistoryStore(std::string path, std::unique_ptr<Connection> connection);

    std::string m_path;
    std::unique_ptr<Connection> m_connection;
};

}  // namespace rongfan::history
