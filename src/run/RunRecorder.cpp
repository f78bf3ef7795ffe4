/*
 * Records a run in the history store as one more observer: the first phase past the launch opens
 * the store and begins the run, an armed harvest sets the item list, finished rows gather in
 * m_pending and go out in batches, and the run's end (or the destructor, for a run never ended)
 * writes what is left and closes the run. m_mutex guards the recorder's state. Each batch is cut
 * under it, then m_writeMutex is taken before m_mutex is let go, so writes reach the store in the
 * order their batches were cut. The first store error turns history off through turnOff, and
 * announce then tells the handler outside the lock.
 */
#include "run/RunRecorder.h"

#include <charconv>
#include <ctime>

#include "search/ItemNumbers.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

// Any value not matched falls through to Failed.
history::RunStatus HistoryStatusOf(RunStatus status) {
    switch (status) {
    case RunStatus::Complete:
        return history::RunStatus::Complete;
    case RunStatus::Partial:
        return history::RunStatus::Partial;
    case RunStatus::Blocked:
        return history::RunStatus::Blocked;
    case RunStatus::Failed:
        break;
    }
    return history::RunStatus::Failed;
}

// The item's number as its first cell gives it: rows may finish, and even be
// appended, in another order than the list's.
std::int64_t PositionOf(const std::string& number, int row) {
    std::int64_t position = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), position);
    // The first cell counts only when it parses whole as an integer of at least 1: "12" gives 12,
    // while "12a", "0" or an empty cell fall back to the table row plus one, so row 4 gives 5.
    if (error == std::errc() && end == number.data() + number.size() && position >= 1) return position;
    return static_cast<std::int64_t>(row) + 1;
}

constexpr std::string_view ClosedReason = "the run was closed before it ended";

}  // namespace

std::string_view ProgramVersion() {
    return RONGFAN_VERSION;
}

history::RecordedRow AsRecordedRow(const ResultRow& row, std::int64_t position) {
    history::RecordedRow recorded;
    recorded.position = position;
    recorded.key = GbkToUtf8(row.key.id);
    for (std::size_t cell = 0; cell < recorded.cells.size(); ++cell)
        recorded.cells[cell] = GbkToUtf8(row.cells[cell]);
    // A finished row keeps the numbers parsed at its finish; a row still under way has them parsed
    // from its cells now.
    SetRecordedNumbers(recorded, row.finished ? row.numbers : ParseItemNumbers(row.cells));
    return recorded;
}

void SetRecordedNumbers(history::RecordedRow& row, const ItemNumbers& numbers) {
    row.priceLow = numbers.priceLow;
    row.priceHigh = numbers.priceHigh;
    row.collections = numbers.collections;
    row.deals30 = numbers.deals30;
    row.received30 = numbers.received30;
    row.reviews = numbers.reviews;
}

ItemNumbers RecordedNumbers(const history::RecordedRow& row) {
    return ItemNumbers{row.priceLow, row.priceHigh, row.collections, row.deals30, row.received30, row.reviews};
}

namespace {

std::int64_t ThreadCpuNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds of the calling thread's CPU time, in nanoseconds: 2 s and 500 ns
    // give 2000000500.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

CpuSpan::CpuSpan(std::atomic<std::int64_t>* nanoseconds) : m_nanoseconds(nanoseconds) {
    // m_start is read only when there is a counter to add to.
    if (m_nanoseconds != nullptr) m_start = ThreadCpuNanoseconds();
}

CpuSpan::~CpuSpan() {
    if (m_nanoseconds != nullptr) *m_nanoseconds += ThreadCpuNanoseconds() - m_start;
}

RunRecorder::RunRecorder(std::shared_ptr<const SearchState> state, RecorderSettings settings)
    : m_state(std::move(state)), m_settings(std::move(settings)) {}

RunRecorder::~RunRecorder() {
    // The span covers the final write and the closing of the store below.
    const CpuSpan span(CpuCounter());
    endUnended();
    // Closed here rather than after, so that the file's last checkpoint counts
    // among the recorder's work when it is weighed.
    m_store.reset();
}

void RunRecorder::endUnended() {
    std::vector<history::RecordedRow> batch;
    Target target;
    {
        std::lock_guard lock(m_mutex);
        // Nothing is written for a run never begun, one already ended, or when history is off.
        if (!m_run || m_ended || m_off.load()) return;
        m_ended = true;
        batch.swap(m_pending);
        // The target holds its own reference to the store, so the write below runs outside
        // m_mutex.
        target = {m_store, *m_run};
    }
    // Once the item list is recorded the closed run counts as partial; before that it counts as
    // failed.
    const auto status = m_listed ? history::RunStatus::Partial : history::RunStatus::Failed;
    std::optional<history::HistoryError> trouble = writeRows(target, batch);
    // The run is ended only when its last rows were written without error.
    if (!trouble) trouble = failure(target.store->EndRun(target.run, status, ClosedReason));
    announce(settle(std::move(trouble)));
}

void RunRecorder::SetTroubleHandler(TroubleHandler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

RunRecorder::Clock::time_point RunRecorder::now() const {
    return m_settings.clock ? m_settings.clock() : Clock::now();
}

std::optional<history::HistoryError> RunRecorder::openStore() {
    // Opens the store at most once; a later call finds it open and does nothing.
    if (m_store) return std::nullopt;
    auto opened = history::HistoryStore::Open(m_settings.databasePath, m_settings.storeOptions);
    if (!opened) return opened.error();
    m_store = std::shared_ptr<history::HistoryStore>(std::move(opened.value()));
    return std::nullopt;
}

bool RunRecorder::turnOff(history::HistoryError error) {
    // exchange returns the earlier value, so only the first trouble is kept, drops the store and
    // the held rows, and reports true; every later call returns false, which keeps the handler
    // from hearing twice.
    if (m_off.exchange(true)) return false;
    m_trouble = std::move(error);
    m_store.reset();
    m_pending.clear();
    return true;
}

void RunRecorder::announce(const std::optional<history::HistoryError>& error) {
    if (!error) return;
    TroubleHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock and called outside it, so a handler that calls the recorder does
        // not wait on m_mutex.
        handler = m_handler;
    }
    if (handler) handler(*error);
}

history::HistoryResult<ResumePlan> RunRecorder::Reopen(std::int64_t run) {
    const CpuSpan span(CpuCounter());
    std::lock_guard lock(m_mutex);
    // A second Reopen, or one after the run has begun, is refused with the database path and the
    // run number.
    if (m_begun)
        return history::MakeHistoryError(history::HistoryErrorKind::WrongRunState, m_settings.databasePath,
                                         std::to_string(run));
    // Set before anything is opened, so a later OnPhase will not begin a new run even when
    // reopening fails.
    m_begun = true;
    if (auto trouble = openStore()) {
        // History goes off without the handler hearing of it; the returned error is the caller's
        // to report.
        m_off = true;
        m_trouble = *trouble;
        return *trouble;
    }
    const auto fail = [this](const history::HistoryError& error) -> history::HistoryResult<ResumePlan> {
        m_off = true;
        m_trouble = error;
        m_store.reset();
        return error;
    };
    if (const auto reopened = m_store->ReopenRun(run); !reopened) return fail(reopened.error());
    auto plan = LoadResumePlan(*m_store, run);
    if (!plan) return fail(plan.error());
    // Positions already recorded go into m_recorded, and OnItemDone skips them.
    for (const auto& [position, cells] : plan->finished)
        m_recorded.insert(position);
    m_run = run;
    // A reopened run already holds its item list, so rows may be written at once.
    m_listed = true;
    m_lastCommit = now();
    return plan;
}

void RunRecorder::OnPhase(RunPhase phase) {
    const CpuSpan span(CpuCounter());
    // The launch and the end begin nothing: the first other phase begins the run.
    if (phase == RunPhase::Launched || phase == RunPhase::Ended) return;
    std::optional<history::HistoryError> trouble;
    {
        std::lock_guard lock(m_mutex);
        // m_begun makes the run begin only once, whatever phases follow.
        if (m_begun || m_off.load()) return;
        m_begun = true;
        trouble = openStore();
        if (!trouble) {
            history::RunStart start;
            start.shopBase = GbkToUtf8(m_state->BaseAddress());
            start.kind = HistoryKindOf(m_state->Kind());
            start.programVersion = ProgramVersion();
            const auto begun = m_store->BeginRun(start);
            if (begun)
                m_run = *begun;
            else
                trouble = begun.error();
        }
        // When another call already turned history off, this trouble is dropped so it is not
        // announced.
        if (trouble && !turnOff(*trouble)) trouble.reset();
        // The batch age is counted from the run's beginning.
        m_lastCommit = now();
    }
    announce(trouble);
}

void RunRecorder::OnHarvestArmed() {
    const CpuSpan span(CpuCounter());
    std::optional<history::HistoryError> trouble;
    {
        std::lock_guard lock(m_mutex);
        if (!m_run || m_ended || m_off.load()) return;
        const Market market = m_state->HarvestMarket();
        const std::vector<std::string> lines = m_state->ItemIds().Lines();
        std::vector<history::RunItem> items;
        items.reserve(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            items.push_back(history::RunItem{static_cast<std::int64_t>(i) + 1,
                                             GbkToUtf8(KeyOfLine(market, lines[i]).id), GbkToUtf8(lines[i])});
        // Rows of an earlier list (a walk the shop sent back to the capture) belong to no item of this one.
        m_pending.clear();
        // The write lock is held with m_mutex, so the list cannot be written while a batch is on
        // its way to the file.
        std::lock_guard write(m_writeMutex);
        const auto listed = m_store->SetItemList(*m_run, items);
        if (listed) {
            m_listed = true;
            m_lastCommit = now();
        } else if (turnOff(listed.error())) {
            trouble = listed.error();
        }
    }
    announce(trouble);
}

// Rows held for a table that was cleared are dropped unwritten.
void RunRecorder::OnRowsCleared() {
    std::lock_guard lock(m_mutex);
    m_pending.clear();
}

history::RecordedRow RunRecorder::recordedRow(int row) const {
    // Reads the run's table without m_mutex; OnItemDone calls this before it takes the lock.
    const ResultRow result = m_state->Results().Row(row);
    return AsRecordedRow(result, PositionOf(result.cells[ColumnSlot(ResultColumn::Index)], row));
}

void RunRecorder::OnItemDone(int row) {
    const CpuSpan span(CpuCounter());
    // A quick check spares building the row when history is off; every condition is checked again
    // under the lock.
    if (m_off.load()) return;
    history::RecordedRow recorded = recordedRow(row);
    std::vector<history::RecordedRow> batch;
    std::optional<history::HistoryError> trouble;
    {
        std::unique_lock lock(m_mutex);
        if (!m_run || !m_listed || m_ended || m_off.load()) return;
        if (m_recorded.contains(recorded.position)) return;
        m_pending.push_back(std::move(recorded));
        const Clock::time_point at = now();
        // A batch is cut once batchRows rows are held or batchAge has passed since the last
        // commit: with 50 and 1000 ms, the 50th row, or any row finishing a second after the last
        // write, sends the batch.
        if (m_pending.size() < m_settings.batchRows && at - m_lastCommit < m_settings.batchAge) return;
        batch.swap(m_pending);
        m_pending.reserve(m_settings.batchRows);
        m_lastCommit = at;
        const Target target{m_store, *m_run};
        // Taken before m_mutex is let go, so a batch cut later waits for this one and the file
        // sees them in order.
        std::lock_guard write(m_writeMutex);
        // Others go on adding rows while this batch is written.
        lock.unlock();
        trouble = writeRows(target, batch);
    }
    // settle turns history off and returns the error only the first time, so the handler hears it
    // once.
    announce(settle(std::move(trouble)));
}

void RunRecorder::Commit() {
    const CpuSpan span(CpuCounter());
    std::vector<history::RecordedRow> batch;
    std::optional<history::HistoryError> trouble;
    {
        std::unique_lock lock(m_mutex);
        // Nothing held means nothing to write.
        if (!m_run || m_off.load() || m_pending.empty()) return;
        batch.swap(m_pending);
        m_lastCommit = now();
        const Target target{m_store, *m_run};
        std::lock_guard write(m_writeMutex);
        lock.unlock();
        trouble = writeRows(target, batch);
    }
    announce(settle(std::move(trouble)));
}

std::optional<history::HistoryError> RunRecorder::writeRows(const Target& target,
                                                            const std::vector<history::RecordedRow>& batch) {
    // An empty batch, or a target whose store was gone when it was read, writes nothing.
    if (batch.empty() || !target.store) return std::nullopt;
    return failure(target.store->AddRows(target.run, batch));
}

std::optional<history::HistoryError> RunRecorder::failure(const history::HistoryStatus& status) {
    // A successful status gives no error; a failed one gives its error.
    if (status) return std::nullopt;
    return status.error();
}

std::optional<history::HistoryError> RunRecorder::settle(std::optional<history::HistoryError> trouble) {
    if (!trouble) return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (!turnOff(*trouble)) return std::nullopt;
    return trouble;
}

void RunRecorder::OnEnded(const RunEnd& end) {
    const CpuSpan span(CpuCounter());
    std::vector<history::RecordedRow> batch;
    std::optional<history::HistoryError> trouble;
    {
        std::unique_lock lock(m_mutex);
        // A run that has ended already, never began, or whose history is off writes nothing more.
        if (!m_run || m_ended || m_off.load()) return;
        m_ended = true;
        batch.swap(m_pending);
        const Target target{m_store, *m_run};
        std::lock_guard write(m_writeMutex);
        lock.unlock();
        trouble = writeRows(target, batch);
        if (!trouble && target.store)
            trouble = failure(target.store->EndRun(target.run, HistoryStatusOf(end.status), GbkToUtf8(end.reason)));
    }
    announce(settle(std::move(trouble)));
}

void RunRecorder::SetShopTitle(std::string_view title) {
    const CpuSpan span(CpuCounter());
    std::optional<history::HistoryError> trouble;
    {
        std::lock_guard lock(m_mutex);
        // A title is written only once the run has begun and the store is open.
        if (!m_run || m_off.load() || !m_store) return;
        const auto set = m_store->SetShopTitle(*m_run, title);
        if (!set && turnOff(set.error())) trouble = set.error();
    }
    announce(trouble);
}

std::optional<std::int64_t> RunRecorder::RunId() const {
    std::lock_guard lock(m_mutex);
    return m_run;
}

std::optional<history::HistoryError> RunRecorder::Trouble() const {
    std::lock_guard lock(m_mutex);
    return m_trouble;
}

// A copy of the pointer, so the store stays open for the caller even when history goes off after
// the call.
std::shared_ptr<history::HistoryStore> RunRecorder::Store() const {
    std::lock_guard lock(m_mutex);
    return m_store;
}

}  // namespace rongfan
