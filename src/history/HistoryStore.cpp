/*
 * Records runs over a shop's item list in an SQLite history file and reads them back, behind a
 * store that serializes every call on one connection. Open creates the folder and file, refuses a
 * file whose schema version is newer than this program's, switches it to WAL, climbs the migration
 * ladder and marks runs whose recording program is gone as partial. Each public method runs its
 * body through Guarded, which takes the connection's mutex, turns thrown SQLite, store and memory
 * errors into a HistoryError result, and resets every prepared statement on the way out. Writes
 * that change a run's contents first check the run's state with Require inside an immediate
 * transaction. All SQL sits in one table indexed by the Query enum, prepared on first use and
 * reused.
 */
#include "history/HistoryStore.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>
#include <sqlite3.h>
#include <thread>
#include <utility>

#include "history/HistorySchema.h"
#include "history/HistoryTime.h"
#include "history/WriterIdentity.h"

namespace rongfan::history {
namespace {

// Indexes both QueryText and Connection::statements, so each enumerator must sit at the same place
// as its SQL in QueryText; Count is no query but the size of both arrays.
enum class Query : std::size_t {
    UpsertShop,
    InsertRun,
    RunStatus,
    SetShopTitle,
    SetItemCount,
    DeleteItems,
    DeleteRows,
    InsertItem,
    AddRow,
    ReplaceRow,
    CountRows,
    AddToRowCount,
    EndRun,
    ReopenRun,
    RunningRuns,
    MarkPartial,
    ListRuns,
    FindRun,
    RunRows,
    KeyedPrices,
    RunItems,
    RecordedPositions,
    LastTwoComplete,
    NewestUnfinished,
    ShopsSince,
    BeginDeferred,
    BeginImmediate,
    Commit,
    Count
};

// Ends in the FROM and JOIN so callers append WHERE directly; ReadRunInfo reads its eleven columns
// by position 0 to 10, so this list and that function must change together.
#define RUN_COLUMNS                                                                                                    \
    "r.id, s.base_url, s.kind, s.title, r.started, r.finished, r.status, r.item_count, r.row_count, r.reason, "        \
    "r.program_version FROM runs r JOIN shops s ON s.id = r.shop_id "
// The row columns in the order BindRow binds them as parameters 2 to 18 and ReadRow reads them as
// columns 0 to 16.
#define ROW_COLUMNS                                                                                                    \
    "position, item_key, number_text, title, price_text, collections_text, deals30_text, received30_text, "            \
    "reviews_text, url, picture_url, price_low, price_high, collections, deals30, received30, reviews"

// UpsertShop keeps the stored title when the new one is empty and returns the shop's id whether it
// inserted or updated; AddRow and ReplaceRow are the pair AddRows uses to tell new rows from
// rewritten ones.
constexpr std::array<const char*, static_cast<std::size_t>(Query::Count)> QueryText{
    // UpsertShop
    "INSERT INTO shops (base_url, kind, title) VALUES (?1, ?2, ?3) ON CONFLICT (base_url) DO UPDATE SET "
    "kind = excluded.kind, title = CASE WHEN excluded.title <> '' THEN excluded.title ELSE shops.title END "
    "RETURNING id",
    // InsertRun
    "INSERT INTO runs (shop_id, started, updated, status, program_version, writer_pid, writer_start, writer_boot) "
    "VALUES (?1, ?2, ?3, 'running', ?4, ?5, ?6, ?7)",
    // RunStatus
    "SELECT status FROM runs WHERE id = ?1",
    // SetShopTitle
    "UPDATE shops SET title = ?2 WHERE id = (SELECT shop_id FROM runs WHERE id = ?1)",
    // SetItemCount
    "UPDATE runs SET item_count = ?2, updated = ?3 WHERE id = ?1",
    // DeleteItems
    "DELETE FROM run_items WHERE run_id = ?1",
    // DeleteRows
    "DELETE FROM run_rows WHERE run_id = ?1",
    // InsertItem
    "INSERT INTO run_items (run_id, position, item_key, line) VALUES (?1, ?2, ?3, ?4)",
    // AddRow
    "INSERT OR IGNORE INTO run_rows (run_id, " ROW_COLUMNS ") VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)",
    // ReplaceRow
    "INSERT OR REPLACE INTO run_rows (run_id, " ROW_COLUMNS ") VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)",
    // CountRows
    "UPDATE runs SET row_count = (SELECT count(*) FROM run_rows WHERE run_id = ?1), updated = ?2 WHERE id = ?1",
    // AddToRowCount
    "UPDATE runs SET row_count = row_count + ?2, updated = ?3 WHERE id = ?1",
    // EndRun
    "UPDATE runs SET status = ?2, reason = ?3, finished = ?4, updated = ?4 WHERE id = ?1",
    // ReopenRun
    "UPDATE runs SET status = 'running', finished = NULL, reason = '', updated = ?2, writer_pid = ?3, "
    "writer_start = ?4, writer_boot = ?5 WHERE id = ?1",
    // RunningRuns
    "SELECT id, writer_pid, writer_start, writer_boot FROM runs WHERE status = 'running'",
    // MarkPartial: only if the same writer still holds it, so a run another
    // program has just reopened is left alone.
    "UPDATE runs SET status = 'partial', finished = updated, reason = ?2 WHERE id = ?1 AND status = 'running' "
    "AND writer_pid IS ?3 AND writer_start IS ?4 AND writer_boot IS ?5",
    // ListRuns
    "SELECT " RUN_COLUMNS "WHERE ?1 IS NULL OR s.base_url = ?1 ORDER BY r.started DESC, r.id DESC LIMIT ?2",
    // FindRun
    "SELECT " RUN_COLUMNS "WHERE r.id = ?1",
    // RunRows
    "SELECT " ROW_COLUMNS " FROM run_rows WHERE run_id = ?1 ORDER BY position",
    // KeyedPrices
    "SELECT item_key, price_text FROM run_rows WHERE run_id = ?1 ORDER BY position",
    // RunItems
    "SELECT position, item_key, line FROM run_items WHERE run_id = ?1 ORDER BY position",
    // RecordedPositions
    "SELECT position FROM run_rows WHERE run_id = ?1 ORDER BY position",
    // LastTwoComplete
    "SELECT " RUN_COLUMNS "WHERE s.base_url = ?1 AND r.status = 'complete' ORDER BY r.started DESC, r.id DESC "
    "LIMIT 2",
    // NewestUnfinished
    "SELECT " RUN_COLUMNS "WHERE r.status IN ('partial', 'blocked') AND (?1 IS NULL OR s.base_url = ?1) "
    "ORDER BY r.started DESC, r.id DESC LIMIT 1",
    // ShopsSince
    "SELECT s.base_url, s.kind, s.title, max(r.started), count(*) FROM runs r JOIN shops s ON s.id = r.shop_id "
    "WHERE r.started >= strftime('%Y-%m-%dT%H:%M:%SZ', ?1, ?2) AND r.started <= ?1 GROUP BY s.id "
    "ORDER BY max(r.started) DESC, s.base_url",
    // BeginDeferred, BeginImmediate, Commit
    "BEGIN DEFERRED",
    "BEGIN IMMEDIATE",
    "COMMIT",
};

#undef RUN_COLUMNS
#undef ROW_COLUMNS

// Stored as the reason of each run MarkDeadRuns turns partial; bound without a copy, as a string
// literal lives for the whole program.
constexpr std::string_view DeadWriterReason = "the program recording this run ended before the run did";

// Thrown inside a call to leave it with an error of our own; caught at the API.
struct StoreFailure {
    // Returned as is by Guarded as the call's result.
    HistoryError error;
};

// A NULL column becomes nullopt rather than 0, so an absent count stays distinct from a count of
// zero.
std::optional<std::int64_t> OptionalInt(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return column.getInt64();
}

std::optional<double> OptionalReal(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return column.getDouble();
}

// Copies exactly getBytes() bytes, so text holding zero bytes comes back whole instead of stopping
// at the first one.
std::string Text(const SQLite::Column& column) {
    return std::string(static_cast<const char*>(column.getBlob()), static_cast<std::size_t>(column.getBytes()));
}

// A missing value binds SQL NULL, which MarkPartial's IS comparisons match against a stored NULL.
void BindOptional(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value) {
    if (value)
        statement.bind(index, *value);
    else
        statement.bind(index);
}

void BindOptional(SQLite::Statement& statement, int index, const std::optional<double>& value) {
    if (value)
        statement.bind(index, *value);
    else
        statement.bind(index);
}

// Fills all 18 parameters of AddRow and ReplaceRow. The key and cells are bound without copies, so
// `row` must stay alive until the statement has run; the fixed slots 13 to 18 assume the cells
// take 4 to 12, one per text column between item_key and price_low.
void BindRow(SQLite::Statement& statement, std::int64_t run, const RecordedRow& row) {
    statement.bind(1, run);
    statement.bind(2, row.position);
    statement.bindNoCopy(3, row.key);
    for (std::size_t cell = 0; cell < HistoryCellCount; ++cell)
        statement.bindNoCopy(static_cast<int>(4 + cell), row.cells[cell]);
    BindOptional(statement, 13, row.priceLow);
    BindOptional(statement, 14, row.priceHigh);
    BindOptional(statement, 15, row.collections);
    BindOptional(statement, 16, row.deals30);
    BindOptional(statement, 17, row.received30);
    BindOptional(statement, 18, row.reviews);
}

// Unlike the integer overloads this copies the text into a std::string before binding, since a
// string_view need not end in a zero byte.
void BindOptionalText(SQLite::Statement& statement, int index, const std::optional<std::string_view>& value) {
    if (value)
        statement.bind(index, std::string(*value));
    else
        statement.bind(index);
}

// Reads a row of a RUN_COLUMNS query by position. A kind or status text this program does not know
// reads as Taobao or Failed instead of failing the whole list.
RunInfo ReadRunInfo(const SQLite::Statement& statement) {
    RunInfo info;
    info.id = statement.getColumn(0).getInt64();
    info.shopBase = Text(statement.getColumn(1));
    info.kind = ShopKindFromText(Text(statement.getColumn(2))).value_or(ShopKind::Taobao);
    info.shopTitle = Text(statement.getColumn(3));
    info.started = Text(statement.getColumn(4));
    info.finished = Text(statement.getColumn(5));
    info.status = RunStatusFromText(Text(statement.getColumn(6))).value_or(RunStatus::Failed);
    info.items = OptionalInt(statement.getColumn(7));
    info.rows = statement.getColumn(8).getInt64();
    info.reason = Text(statement.getColumn(9));
    info.programVersion = Text(statement.getColumn(10));
    return info;
}

// Column 0 is the position, 1 the key, 2 onward the text cells, then the two prices as reals and
// the four counts as integers.
RecordedRow ReadRow(const SQLite::Statement& statement) {
    RecordedRow row;
    row.position = statement.getColumn(0).getInt64();
    row.key = Text(statement.getColumn(1));
    for (std::size_t cell = 0; cell < HistoryCellCount; ++cell)
        row.cells[cell] = Text(statement.getColumn(static_cast<int>(2 + cell)));
    row.priceLow = OptionalReal(statement.getColumn(11));
    row.priceHigh = OptionalReal(statement.getColumn(12));
    row.collections = OptionalInt(statement.getColumn(13));
    row.deals30 = OptionalInt(statement.getColumn(14));
    row.received30 = OptionalInt(statement.getColumn(15));
    row.reviews = OptionalInt(statement.getColumn(16));
    return row;
}

// Turning a new file to WAL needs it to itself, and SQLite answers "busy" at
// once instead of waiting as it does for other writes; two programs opening
// one new file meet here.
void SwitchToWal(SQLite::Database& db, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        try {
            db.execAndGet("PRAGMA journal_mode = WAL");
            return;
        } catch (const SQLite::Exception& error) {
            // Masking with 0xff keeps the primary code whatever extended bits it carries, so every
            // kind of busy answer retries; any other error, or a busy answer after the deadline,
            // goes to the caller.
            if ((error.getErrorCode() & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
        }
        // Retries every 5 ms; with a patience of zero the first busy answer is thrown.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

HistoryError FolderError(const std::string& path, const std::error_code& error) {
    // Permission denied or a read-only file system reads as ReadOnly, so the caller can tell a
    // place it may not write from one that could not be made.
    const bool readOnly = error == std::errc::permission_denied || error == std::errc::read_only_file_system;
    return MakeHistoryError(readOnly ? HistoryErrorKind::ReadOnly : HistoryErrorKind::CannotOpen, path,
                            error.message());
}

}  // namespace

// The connection and everything prepared on it. Not locked itself: the store
// holds the mutex for the length of each call, which is why SQLite's own
// per-call locking is left off (it cost a seventh of reading a run).
struct HistoryStore::Connection {
    // The busy timeout is clamped into int milliseconds for SQLite: a negative value becomes 0 and
    // anything above INT_MAX becomes INT_MAX. OPEN_NOMUTEX relies on every use going through the
    // mutex below.
    Connection(const std::string& file, const HistoryOptions& options)
        : db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
             static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(options.busyTimeout.count(), 0,
                                                                         std::numeric_limits<int>::max()))),
          path(file) {}

    std::mutex mutex;
    SQLite::Database db;
    std::string path;
    // One slot per Query, empty until Use first prepares it; declared after db, so the statements
    // are destroyed before the database closes.
    std::array<std::unique_ptr<SQLite::Statement>, static_cast<std::size_t>(Query::Count)> statements;

    // Prepared on first use and kept; reset so that it can run again whatever
    // happened to it last time.
    SQLite::Statement& Use(Query query) {
        auto& statement = statements[static_cast<std::size_t>(query)];
        if (!statement)
            statement = std::make_unique<SQLite::Statement>(db, QueryText[static_cast<std::size_t>(query)]);
        else
            statement->tryReset();
        return *statement;
    }

    // A transaction on statements prepared once: parsing BEGIN and COMMIT
    // anew for every batch was a twentieth of what recording a run cost.
    // Rolled back when it ends without a commit.
    class Transaction {
    public:
        // Begins with the given prepared BEGIN; if that throws, no Transaction exists and its
        // destructor never runs.
        Transaction(Connection& connection, Query begin) : m_connection(connection) { m_connection.Use(begin).exec(); }
        ~Transaction() {
            if (m_committed) return;
            try {
                // ROLLBACK runs as plain text and its error is swallowed, so the error that ended
                // the transaction, not one from rolling back, is what Guarded reports.
                m_connection.db.exec("ROLLBACK");
            } catch (const SQLite::Exception&) {
                // Nothing was begun, or SQLite has rolled back already.
            }
        }
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        // m_committed is set only after COMMIT succeeds, so a failed commit still rolls back in
        // the destructor.
        void commit() {
            m_connection.Use(Query::Commit).exec();
            m_committed = true;
        }

    private:
        Connection& m_connection;
        bool m_committed = false;
    };

    // Leaves no statement half-stepped, so no call keeps a read snapshot
    // (and with it the log's checkpoint) open after it returns.
    void ResetAll() {
        // Runs from Guarded after every call, including calls that threw in the middle of
        // stepping.
        for (auto& statement : statements)
            if (statement) statement->tryReset();
    }

    // The run id becomes the error's detail text: run 42 gives "42".
    [[noreturn]] void Fail(HistoryErrorKind kind, std::int64_t run) const {
        throw StoreFailure{MakeHistoryError(kind, path, std::to_string(run))};
    }

    // Returns nullopt when no row has this id, and an unknown status text counts as Failed. Only
    // the found case resets here; a missing id has already stepped the statement to its end.
    std::optional<RunStatus> StatusOf(std::int64_t run) {
        SQLite::Statement& statement = Use(Query::RunStatus);
        statement.bind(1, run);
        if (!statement.executeStep()) return std::nullopt;
        const auto status = RunStatusFromText(Text(statement.getColumn(0)));
        statement.tryReset();
        return status.value_or(RunStatus::Failed);
    }

    // The run must exist and be in one of `allowed` states.
    void Require(std::int64_t run, std::initializer_list<RunStatus> allowed) {
        // An empty `allowed` accepts any state, so Require(run, {}) only checks that the run
        // exists.
        const auto status = StatusOf(run);
        if (!status) Fail(HistoryErrorKind::NoSuchRun, run);
        if (allowed.size() != 0 && std::find(allowed.begin(), allowed.end(), *status) == allowed.end())
            Fail(HistoryErrorKind::WrongRunState, run);
    }

    // A missing id throws NoSuchRun through Fail, which Guarded turns into the call's error.
    RunInfo FindRun(std::int64_t run) {
        SQLite::Statement& statement = Use(Query::FindRun);
        statement.bind(1, run);
        if (!statement.executeStep()) Fail(HistoryErrorKind::NoSuchRun, run);
        RunInfo info = ReadRunInfo(statement);
        statement.tryReset();
        return info;
    }

    // Room for the rows the run says it has, so that a long run is read into
    // one allocation instead of being copied as the vector grows.
    std::size_t ExpectedRows(std::int64_t run) {
        // A stored count of 3,000,000 reserves 1,000,000 rows and a negative one reserves none.
        // Through FindRun a missing run fails here with NoSuchRun before any row is read.
        const std::int64_t count = FindRun(run).rows;
        return static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, 1'000'000));
    }

    // The run's rows in list order, each made by `read` from the statement.
    template <class Row, class Read> std::vector<Row> ReadRun(std::int64_t run, Query query, Read read) {
        // The statement is left stepped to its end; Guarded's ResetAll clears it after the call.
        std::vector<Row> rows;
        rows.reserve(ExpectedRows(run));
        SQLite::Statement& statement = Use(query);
        statement.bind(1, run);
        while (statement.executeStep())
            rows.push_back(read(statement));
        return rows;
    }

    std::vector<RecordedRow> RunRows(std::int64_t run) { return ReadRun<RecordedRow>(run, Query::RunRows, ReadRow); }

    // Only the key and price text, for counting changes without reading every cell.
    std::vector<KeyedPrice> KeyedPrices(std::int64_t run) {
        return ReadRun<KeyedPrice>(run, Query::KeyedPrices, [](const SQLite::Statement& statement) {
            return KeyedPrice{Text(statement.getColumn(0)), Text(statement.getColumn(1))};
        });
    }

    // Two runs' rows read in one transaction, so a writer between the two
    // reads cannot mix states.
    template <class Rows>
    std::pair<Rows, Rows> BothRuns(std::int64_t older, std::int64_t newer, Rows (Connection::*read)(std::int64_t)) {
        // DEFERRED takes no write lock; the read snapshot starts with the first read and holds for
        // both.
        Transaction transaction(*this, Query::BeginDeferred);
        Rows olderRows = (this->*read)(older);
        Rows newerRows = (this->*read)(newer);
        transaction.commit();
        return {std::move(olderRows), std::move(newerRows)};
    }

    // Steps an already bound statement to its end; ListRuns, LastTwoCompleteRuns and
    // NewestUnfinishedRun share it.
    static std::vector<RunInfo> RunList(SQLite::Statement& statement) {
        std::vector<RunInfo> runs;
        while (statement.executeStep())
            runs.push_back(ReadRunInfo(statement));
        return runs;
    }

    // Finds runs left running whose recorded writer WriterIsAlive reports gone and turns them
    // partial. The scan runs outside any transaction and is reset before the write transaction
    // opens; MarkPartial's match on the same writer identity leaves a run reopened in between
    // untouched.
    void MarkDeadRuns() {
        struct Found {
            std::int64_t id;
            std::optional<std::int64_t> pid, start;
            std::optional<std::string> boot;
        };
        std::vector<Found> dead;
        SQLite::Statement& running = Use(Query::RunningRuns);
        while (running.executeStep()) {
            Found found{running.getColumn(0).getInt64(), OptionalInt(running.getColumn(1)),
                        OptionalInt(running.getColumn(2)), std::nullopt};
            if (!running.getColumn(3).isNull()) found.boot = Text(running.getColumn(3));
            // Missing identity parts are checked as 0 and empty text, while the stored values,
            // NULLs included, are kept for the update's IS comparisons.
            const WriterIdentity writer{found.pid.value_or(0), found.start.value_or(0), found.boot.value_or("")};
            if (!WriterIsAlive(writer)) dead.push_back(std::move(found));
        }
        running.tryReset();
        if (dead.empty()) return;
        Transaction transaction(*this, Query::BeginImmediate);
        SQLite::Statement& mark = Use(Query::MarkPartial);
        for (const Found& found : dead) {
            // Reset before each rebinding: Use reset the statement only once, and the previous
            // exec left it done.
            mark.tryReset();
            mark.bind(1, found.id);
            mark.bindNoCopy(2, DeadWriterReason.data());
            BindOptional(mark, 3, found.pid);
            BindOptional(mark, 4, found.start);
            BindOptionalText(mark, 5, found.boot);
            mark.exec();
        }
        transaction.commit();
    }
};

// Only Open makes a store, after the file is migrated and dead runs are marked.
HistoryStore::HistoryStore(std::string path, std::unique_ptr<Connection> connection)
    : m_path(std::move(path)), m_connection(std::move(connection)) {}

HistoryStore::~HistoryStore() = default;

namespace {

// Runs `body` under the store's lock and turns whatever it throws into the
// error the API answers with.
template <class Connection, class Body>
auto Guarded(Connection* connection, const std::string& path, Body&& body) -> decltype(body()) {
    std::unique_lock<std::mutex> lock;
    // Open passes a null connection, so it runs with no lock and no statement reset.
    if (connection != nullptr) lock = std::unique_lock<std::mutex>(connection->mutex);
    // Declared after the lock, so it is destroyed first: statements are reset while the mutex is
    // still held, on return and after every caught error.
    struct Reset {
        Connection* connection;
        ~Reset() {
            if (connection != nullptr) connection->ResetAll();
        }
    } reset{connection};
    try {
        // Each catch below returns a HistoryError, from which the call's result type is built.
        return body();
    } catch (const StoreFailure& failure) {
        return failure.error;
    } catch (const SQLite::Exception& error) {
        const int extended = error.getExtendedErrorCode();
        // The extended code is preferred; a negative one falls back to the primary code.
        return HistoryErrorFromSqlite(extended >= 0 ? extended : error.getErrorCode(), path, error.what());
    } catch (const std::bad_alloc&) {
        return MakeHistoryError(HistoryErrorKind::Failed, path, "out of memory");
    } catch (const std::exception& error) {
        return MakeHistoryError(HistoryErrorKind::Failed, path, error.what());
    }
}

}  // namespace

HistoryResult<std::unique_ptr<HistoryStore>> HistoryStore::Open(const std::string& path,
                                                                const HistoryOptions& options) {
    return Guarded(static_cast<Connection*>(nullptr), path, [&]() -> HistoryResult<std::unique_ptr<HistoryStore>> {
        // A bare file name has an empty parent and needs no folder.
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (!folder.empty()) {
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            if (error) return FolderError(path, error);
        }
        // On any early return below the connection is destroyed and the file closed, with nothing
        // written.
        auto connection = std::make_unique<Connection>(path, options);
        SQLite::Database& db = connection->db;
        // Until the version is known to be ours, nothing may be written, not
        // even the checkpoint SQLite makes when the last connection closes.
        sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // A new, empty file reads 0 here.
        const int version = SchemaVersion(db);
        if (version > LatestHistoryVersion())
            return MakeHistoryError(HistoryErrorKind::NewerVersion, path,
                                    "version " + std::to_string(version) + ", this program writes up to " +
                                        std::to_string(LatestHistoryVersion()));
        // Reading the schema finds damage in the first pages before any write.
        db.execAndGet("SELECT count(*) FROM sqlite_schema");
        sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

        SwitchToWal(db, options.busyTimeout);
        // A committed batch survives a power cut, not only a crash.
        db.exec("PRAGMA synchronous = FULL");
        // The log is moved into the file every 256 pages instead of SQLite's
        // 1,000, so that most of a run's batches overwrite the log in place: a
        // synced commit that makes the log longer must put the file's new size
        // on disk too, and overwriting halved what syncing the batches cost.
        db.exec("PRAGMA wal_autocheckpoint = 256");
        db.exec("PRAGMA foreign_keys = ON");
        if (options.maxPages) db.execAndGet("PRAGMA max_page_count = " + std::to_string(*options.maxPages));

        const int migrated = MigrateSchema(db, HistoryMigrations());
        // Checked again because another program may have moved the file past this ladder between
        // the first check and the migration, in which case MigrateSchema changed nothing.
        if (migrated > LatestHistoryVersion())
            return MakeHistoryError(HistoryErrorKind::NewerVersion, path,
                                    "version " + std::to_string(migrated) + ", this program writes up to " +
                                        std::to_string(LatestHistoryVersion()));
        // Dead runs left by earlier programs are marked before the store is handed out.
        connection->MarkDeadRuns();
        return std::unique_ptr<HistoryStore>(new HistoryStore(path, std::move(connection)));
    });
}

HistoryResult<std::int64_t> HistoryStore::BeginRun(const RunStart& start) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryResult<std::int64_t> {
        Connection& c = *m_connection;
        const WriterIdentity writer = CurrentWriterIdentity();
        const std::string now = HistoryTimestampNow();
        const std::string kind(ShopKindText(start.kind));
        // Shop upsert and run insert share one immediate transaction, so either both are written
        // or neither is.
        Connection::Transaction transaction(c, Query::BeginImmediate);
        SQLite::Statement& shop = c.Use(Query::UpsertShop);
        shop.bindNoCopy(1, start.shopBase);
        shop.bindNoCopy(2, kind);
        shop.bindNoCopy(3, start.reportTitle);
        // RETURNING makes the upsert yield one row, the shop's id, whether it inserted or updated.
        shop.executeStep();
        const std::int64_t shopId = shop.getColumn(0).getInt64();
        shop.tryReset();
        SQLite::Statement& run = c.Use(Query::InsertRun);
        run.bind(1, shopId);
        // An empty start.started takes the same time that fills updated.
        run.bindNoCopy(2, start.started.empty() ? now : start.started);
        run.bindNoCopy(3, now);
        run.bindNoCopy(4, start.programVersion);
        run.bind(5, writer.pid);
        run.bind(6, writer.startTicks);
        run.bindNoCopy(7, writer.bootId);
        run.exec();
        // Read before commit and under the store's lock, so it is the id of the run just inserted.
        const std::int64_t id = c.db.getLastInsertRowid();
        transaction.commit();
        return id;
    });
}

HistoryStatus HistoryStore::SetShopTitle(std::int64_t run, std::string_view title) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryStatus {
        Connection& c = *m_connection;
        Connection::Transaction transaction(c, Query::BeginImmediate);
        // Any state is accepted; unlike UpsertShop this writes even an empty title.
        c.Require(run, {});
        SQLite::Statement& statement = c.Use(Query::SetShopTitle);
        statement.bind(1, run);
        statement.bind(2, std::string(title));
        statement.exec();
        transaction.commit();
        return HistoryOk();
    });
}

HistoryStatus HistoryStore::SetItemList(std::int64_t run, std::span<const RunItem> items) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryStatus {
        Connection& c = *m_connection;
        Connection::Transaction transaction(c, Query::BeginImmediate);
        // Only a running run's list can be replaced.
        c.Require(run, {RunStatus::Running});
        SQLite::Statement& clear = c.Use(Query::DeleteItems);
        clear.bind(1, run);
        clear.exec();
        // Rows are placed by position in the list: those of an earlier list belong to no item of this one.
        SQLite::Statement& clearRows = c.Use(Query::DeleteRows);
        clearRows.bind(1, run);
        clearRows.exec();
        SQLite::Statement& insert = c.Use(Query::InsertItem);
        for (const RunItem& item : items) {
            // Reset before each rebinding, as the previous exec left the statement done.
            insert.tryReset();
            insert.bind(1, run);
            insert.bind(2, item.position);
            insert.bindNoCopy(3, item.key);
            insert.bindNoCopy(4, item.line);
            insert.exec();
        }
        SQLite::Statement& count = c.Use(Query::SetItemCount);
        count.bind(1, run);
        count.bind(2, static_cast<std::int64_t>(items.size()));
        count.bind(3, HistoryTimestampNow());
        count.exec();
        // With every row deleted above, this sets row_count to 0.
        SQLite::Statement& rows = c.Use(Query::CountRows);
        rows.bind(1, run);
        rows.bind(2, HistoryTimestampNow());
        rows.exec();
        transaction.commit();
        return HistoryOk();
    });
}

HistoryStatus HistoryStore::AddRows(std::int64_t run, std::span<const RecordedRow> rows) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryStatus {
        Connection& c = *m_connection;
        Connection::Transaction transaction(c, Query::BeginImmediate);
        c.Require(run, {RunStatus::Running});
        // Counting the run's rows anew would read all of them at every batch;
        // the count grows by the rows that were not there before instead.
        std::int64_t added = 0;
        for (const RecordedRow& row : rows) {
            // Use resets the statement each time, so it is rebound for every row.
            SQLite::Statement& add = c.Use(Query::AddRow);
            BindRow(add, run, row);
            // exec returns the changed row count: 1 when the position was new, 0 when a conflict
            // with an existing row made INSERT OR IGNORE skip it. A batch of five rows, two
            // recorded before, adds 3 to row_count and rewrites the two in place.
            if (add.exec() > 0) {
                ++added;
                continue;
            }
            SQLite::Statement& replace = c.Use(Query::ReplaceRow);
            BindRow(replace, run, row);
            replace.exec();
        }
        SQLite::Statement& count = c.Use(Query::AddToRowCount);
        count.bind(1, run);
        count.bind(2, added);
        count.bind(3, HistoryTimestampNow());
        count.exec();
        transaction.commit();
        return HistoryOk();
    });
}

HistoryStatus HistoryStore::EndRun(std::int64_t run, RunStatus status, std::string_view reason) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryStatus {
        Connection& c = *m_connection;
        // Checked before any transaction: a run can only end in a state other than Running.
        if (status == RunStatus::Running) c.Fail(HistoryErrorKind::WrongRunState, run);
        Connection::Transaction transaction(c, Query::BeginImmediate);
        c.Require(run, {RunStatus::Running});
        SQLite::Statement& end = c.Use(Query::EndRun);
        end.bind(1, run);
        end.bind(2, std::string(RunStatusText(status)));
        end.bind(3, std::string(reason));
        end.bind(4, HistoryTimestampNow());
        end.exec();
        transaction.commit();
        return HistoryOk();
    });
}

HistoryStatus HistoryStore::ReopenRun(std::int64_t run) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryStatus {
        Connection& c = *m_connection;
        const WriterIdentity writer = CurrentWriterIdentity();
        Connection::Transaction transaction(c, Query::BeginImmediate);
        // Only a partial or blocked run can be reopened; it takes this program's writer identity,
        // so other programs' dead-run checks see it as alive.
        c.Require(run, {RunStatus::Partial, RunStatus::Blocked});
        SQLite::Statement& reopen = c.Use(Query::ReopenRun);
        reopen.bind(1, run);
        reopen.bind(2, HistoryTimestampNow());
        reopen.bind(3, writer.pid);
        reopen.bind(4, writer.startTicks);
        reopen.bindNoCopy(5, writer.bootId);
        reopen.exec();
        transaction.commit();
        return HistoryOk();
    });
}

HistoryStatus HistoryStore::Checkpoint() {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryStatus {
        m_connection->db.execAndGet("PRAGMA wal_checkpoint(TRUNCATE)");
        return HistoryOk();
    });
}

HistoryResult<std::vector<RunInfo>> HistoryStore::ListRuns(std::optional<std::string_view> shopBase,
                                                           std::optional<std::int64_t> limit) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryResult<std::vector<RunInfo>> {
        SQLite::Statement& statement = m_connection->Use(Query::ListRuns);
        BindOptionalText(statement, 1, shopBase);
        // SQLite treats a negative LIMIT as none, so with no limit every run is listed, newest
        // started first.
        statement.bind(2, limit.value_or(-1));
        return Connection::RunList(statement);
    });
}

HistoryResult<RunInfo> HistoryStore::FindRun(std::int64_t run) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryResult<RunInfo> { return m_connection->FindRun(run); });
}

HistoryResult<std::vector<RecordedRow>> HistoryStore::RunRows(std::int64_t run) {
    return Guarded(m_connection.get(), m_path,
                   [&]() -> HistoryResult<std::vector<RecordedRow>> { return m_connection->RunRows(run); });
}

HistoryResult<std::vector<RunItem>> HistoryStore::RunItems(std::int64_t run) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryResult<std::vector<RunItem>> {
        // Without this a missing run would read as an empty item list instead of NoSuchRun.
        m_connection->Require(run, {});
        SQLite::Statement& statement = m_connection->Use(Query::RunItems);
        statement.bind(1, run);
        std::vector<RunItem> items;
        while (statement.executeStep())
            items.push_back(
                RunItem{statement.getColumn(0).getInt64(), Text(statement.getColumn(1)), Text(statement.getColumn(2))});
        return items;
    });
}

HistoryResult<std::vector<std::int64_t>> HistoryStore::RecordedPositions(std::int64_t run) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryResult<std::vector<std::int64_t>> {
        // As in RunItems, a missing run is an error rather than an empty list.
        m_connection->Require(run, {});
        SQLite::Statement& statement = m_connection->Use(Query::RecordedPositions);
        statement.bind(1, run);
        std::vector<std::int64_t> positions;
        while (statement.executeStep())
            positions.push_back(statement.getColumn(0).getInt64());
        return positions;
    });
}

HistoryResult<std::optional<RunPair>> HistoryStore::LastTwoCompleteRuns(std::string_view shopBase) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryResult<std::optional<RunPair>> {
        SQLite::Statement& statement = m_connection->Use(Query::LastTwoComplete);
        statement.bind(1, std::string(shopBase));
        std::vector<RunInfo> runs = Connection::RunList(statement);
        // The query lists newest first, so runs[1] is the older and runs[0] the newer of the pair;
        // fewer than two complete runs give nullopt.
        if (runs.size() < 2) return std::optional<RunPair>();
        return std::optional<RunPair>(RunPair{std::move(runs[1]), std::move(runs[0])});
    });
}

HistoryResult<std::optional<RunInfo>> HistoryStore::NewestUnfinishedRun(std::optional<std::string_view> shopBase) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryResult<std::optional<RunInfo>> {
        SQLite::Statement& statement = m_connection->Use(Query::NewestUnfinished);
        BindOptionalText(statement, 1, shopBase);
        std::vector<RunInfo> runs = Connection::RunList(statement);
        if (runs.empty()) return std::optional<RunInfo>();
        return std::optional<RunInfo>(std::move(runs.front()));
    });
}

HistoryResult<std::vector<ShopInfo>> HistoryStore::ShopsRunWithin(int days, std::optional<std::string_view> now) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryResult<std::vector<ShopInfo>> {
        SQLite::Statement& statement = m_connection->Use(Query::ShopsSince);
        statement.bind(1, now ? std::string(*now) : HistoryTimestampNow());
        // With days = 7 the modifier is "-7 days" and the query keeps shops with a run started
        // from seven days before now up to now, both ends included; starts are compared as text,
        // so they must be written in the same form as the strftime bound.
        statement.bind(2, "-" + std::to_string(days) + " days");
        std::vector<ShopInfo> shops;
        while (statement.executeStep()) {
            ShopInfo shop;
            shop.base = Text(statement.getColumn(0));
            shop.kind = ShopKindFromText(Text(statement.getColumn(1))).value_or(ShopKind::Taobao);
            shop.title = Text(statement.getColumn(2));
            shop.lastStarted = Text(statement.getColumn(3));
            shop.runs = statement.getColumn(4).getInt64();
            shops.push_back(std::move(shop));
        }
        return shops;
    });
}

HistoryResult<RunChanges> HistoryStore::Changes(std::int64_t older, std::int64_t newer) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryResult<RunChanges> {
        // Both lists come from one snapshot taken in BothRuns; comparing happens after its
        // transaction has committed.
        const auto [olderRows, newerRows] = m_connection->BothRuns(older, newer, &Connection::RunRows);
        return CompareRuns(olderRows, newerRows);
    });
}

HistoryResult<ChangeCounts> HistoryStore::CountChanges(std::int64_t older, std::int64_t newer) {
    return Guarded(m_connection.get(), m_path, [&]() -> HistoryResult<ChangeCounts> {
        const auto [olderRows, newerRows] = m_connection->BothRuns(older, newer, &Connection::KeyedPrices);
        // Qualified with history:: so it names the free function rather than this member of the
        // same name.
        return history::CountChanges(olderRows, newerRows);
    });
}

}  // namespace rongfan::history
