#pragma once
// The run's record in the history: one more observer of a SearchRun. It
// writes the run's row when the run is launched, the item list when the walk
// has made it, each item's row once that item is done (in any order, batched:
// every `batchRows` rows, or once `batchAge` has passed since the last commit,
// checked as items finish), and the end; at the end, at a stop and at a wall
// it commits what it holds.
//
// The run never waits on its history: when the file is in trouble (damaged,
// not SQLite, locked too long, read-only, a full disk, a newer version, or a
// write failing on the way) history is off for the rest of the run and the
// trouble handler hears why, once. Cells are written in UTF-8.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "history/HistoryStore.h"
#include "run/Resume.h"
#include "run/RunObserver.h"
#include "search/SearchState.h"

namespace rongfan {

// The program version a run records ("1.3").
std::string_view ProgramVersion();

// The six numbers of a row, from the list's parsing to the history's record
// and back.
void SetRecordedNumbers(history::RecordedRow& row, const ItemNumbers& numbers);
ItemNumbers RecordedNumbers(const history::RecordedRow& row);

// A run's row as the history records it at `position` (from 1): cells in
// UTF-8, the numbers parsed when the row was finished, or from its cells for
// a row still under way.
history::RecordedRow AsRecordedRow(const ResultRow& row, std::int64_t position);

// Adds the CPU time its thread spends between its making and its end to a
// counter, when there is one: what benchmarks weigh the recording by, inside
// real runs whose other work goes on in the same threads.
class CpuSpan {
public:
    explicit CpuSpan(std::atomic<std::int64_t>* nanoseconds);
    ~CpuSpan();
    CpuSpan(const CpuSpan&) = delete;
    CpuSpan& operator=(const CpuSpan&) = delete;

private:
    std::atomic<std::int64_t>* m_nanoseconds;
    std::int64_t m_start = 0;
};

struct RecorderSettings {
    std::string databasePath;  // UTF-8
    history::HistoryOptions storeOptions;
    std::size_t batchRows = 50;
    std::chrono::milliseconds batchAge{1000};
    // The clock the batch age is read on; tests move it by hand.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // When set, every call of the recorder (closing the file included) adds
    // its CPU time here; null in the programs users get.
    std::shared_ptr<std::atomic<std::int64_t>> cpuNanoseconds;
};

class RunRecorder final : public RunObserver {
public:
    using TroubleHandler = std::function<void(const history::HistoryError& error)>;

    // Records the run whose state is `state`. Nothing is opened before the
    // run is launched (or reopened).
    RunRecorder(std::shared_ptr<const SearchState> state, RecorderSettings settings);
    // A run never ended is ended here: partial once its item list is
    // recorded, failed before; what the recorder still holds is committed.
    ~RunRecorder() override;
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // Told once, on the thread that met the trouble, why history went off.
    // Set it before the run is launched.
    void SetTroubleHandler(TroubleHandler handler);

    // Takes up run `run` again instead of starting a new one: the run is
    // reopened and its item list and finished rows are read back. Rows
    // already recorded are not written again. On an error nothing is recorded
    // and the handler is not called: the caller says what went wrong.
    history::HistoryResult<ResumePlan> Reopen(std::int64_t run);

    // The shop's report title (UTF-8), once a report has been written.
    void SetShopTitle(std::string_view title);
    // Writes what is held now, without waiting for a batch to fill.
    void Commit();

    std::optional<std::int64_t> RunId() const;
    bool Recording() const { return !m_off.load(); }
    std::optional<history::HistoryError> Trouble() const;
    // The store the run is recorded in; null until it is opened, and once
    // history is off.
    std::shared_ptr<history::HistoryStore> Store() const;
    // The counter of RecorderSettings::cpuNanoseconds, or null.
    std::atomic<std::int64_t>* CpuCounter() const { return m_settings.cpuNanoseconds.get(); }

    // RunObserver
    void OnPhase(RunPhase phase) override;
    void OnHarvestArmed() override;
    void OnRowsCleared() override;
    void OnItemDone(int row) override;
    void OnEnded(const RunEnd& end) override;

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point now() const;
    // With m_mutex held: opens the store when it is not open yet.
    std::optional<history::HistoryError> openStore();
    // With m_mutex held: history goes off; true the first time.
    bool turnOff(history::HistoryError error);
    void announce(const std::optional<history::HistoryError>& error);
    // Where the rows go: read under m_mutex, used under m_writeMutex alone,
    // so a write never needs m_mutex (which a writer waiting its turn holds).
    struct Target {
        std::shared_ptr<history::HistoryStore> store;
        std::int64_t run = 0;
    };
    static std::optional<history::HistoryError> writeRows(const Target& target,
                                                          const std::vector<history::RecordedRow>& batch);
    static std::optional<history::HistoryError> failure(const history::HistoryStatus& status);
    // Takes m_mutex: history goes off for `trouble`; what to announce (only the first trouble).
    std::optional<history::HistoryError> settle(std::optional<history::HistoryError> trouble);
    history::RecordedRow recordedRow(int row) const;
    // The end of a run never ended, from the destructor.
    void endUnended();

    std::shared_ptr<const SearchState> m_state;
    RecorderSettings m_settings;
    TroubleHandler m_handler;

    mutable std::mutex m_mutex;  // everything below but the store's own calls
    std::mutex m_writeMutex;     // taken after m_mutex: batches reach the file in the order they were cut
    std::shared_ptr<history::HistoryStore> m_store;
    std::optional<std::int64_t> m_run;
    bool m_begun = false;
    bool m_listed = false;
    bool m_ended = false;
    std::atomic<bool> m_off{false};
    std::optional<history::HistoryError> m_trouble;
    std::vector<history::RecordedRow> m_pending;
    Clock::time_point m_lastCommit{};
    std::unordered_set<std::int64_t> m_recorded;  // positions a reopened run already holds
};

}  // namespace rongfan
