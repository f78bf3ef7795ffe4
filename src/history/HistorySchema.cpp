#include "history/HistorySchema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <array>
#include <string>

namespace rongfan::history {
namespace {

// Version 1. Cells are the list's texts in UTF-8, kept exactly; the numbers
// parsed from them sit beside them and are NULL where a cell is empty or not
// a number. Times are UTC ISO 8601 text, so text order is time order.
constexpr std::string_view SchemaV1 = R"sql(
CREATE TABLE shops (
    id        INTEGER PRIMARY KEY,
    base_url  TEXT NOT NULL UNIQUE,
    kind      TEXT NOT NULL CHECK (kind IN ('taobao', 'tmall')),
    title     TEXT NOT NULL DEFAULT ''
);
CREATE TABLE runs (
    id              INTEGER PRIMARY KEY,
    shop_id         INTEGER NOT NULL REFERENCES shops (id),
    started         TEXT NOT NULL,
    updated         TEXT NOT NULL,
    finished        TEXT,
    status          TEXT NOT NULL CHECK (status IN ('running', 'complete', 'partial', 'blocked', 'failed')),
    item_count      INTEGER,
    row_count       INTEGER NOT NULL DEFAULT 0,
    program_version TEXT NOT NULL DEFAULT '',
    reason          TEXT NOT NULL DEFAULT '',
    writer_pid      INTEGER,
    writer_start    INTEGER,
    writer_boot     TEXT
);
CREATE INDEX runs_by_shop ON runs (shop_id, started);
CREATE TABLE run_items (
    run_id    INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
    position  INTEGER NOT NULL CHECK (position >= 1),
    item_key  TEXT NOT NULL,
    line      TEXT NOT NULL,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
CREATE TABLE run_rows (
    run_id            INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
    position          INTEGER NOT NULL CHECK (position >= 1),
    item_key          TEXT NOT NULL,
    number_text       TEXT NOT NULL,
    title             TEXT NOT NULL,
    price_text        TEXT NOT NULL,
    collections_text  TEXT NOT NULL,
    deals30_text      TEXT NOT NULL,
    received30_text   TEXT NOT NULL,
    reviews_text      TEXT NOT NULL,
    url               TEXT NOT NULL,
    picture_url       TEXT NOT NULL,
    price_low         REAL,
    price_high        REAL,
    collections       INTEGER,
    deals30           INTEGER,
    received30        INTEGER,
    reviews           INTEGER,
    PRIMARY KEY (run_id, position)
) WITHOUT ROWID;
)sql";

// Steps must be in ascending version order: LatestHistoryVersion reads the last one and
// MigrateSchema walks them in order.
constexpr std::array<MigrationStep, 1> Ladder{{{1, SchemaV1}}};

}  // namespace

std::span<const MigrationStep> HistoryMigrations() {
    return Ladder;
}

int LatestHistoryVersion() {
    // Ladder holds one step, so back() is defined.
    return Ladder.back().version;
}

int SchemaVersion(SQLite::Database& db) {
    // A new SQLite file reports user_version 0, so every step applies to it.
    return db.execAndGet("PRAGMA user_version").getInt();
}

int MigrateSchema(SQLite::Database& db, std::span<const MigrationStep> ladder) {
    const int top = ladder.empty() ? 0 : ladder.back().version;
    int version = SchemaVersion(db);
    for (const MigrationStep& step : ladder) {
        if (version >= step.version) continue;
        // IMMEDIATE takes the write lock at once, so the version reread below cannot change before
        // the commit.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        // Another program may have climbed while this one waited for the lock.
        version = SchemaVersion(db);
        // A version above top means a newer program wrote the file; it is returned as is, and the
        // uncommitted transaction rolls back on leaving scope.
        if (version > top) return version;
        if (version >= step.version) continue;
        db.exec(std::string(step.sql));
        // The schema and its version number are committed together, so a failed step leaves
        // neither.
        db.exec("PRAGMA user_version = " + std::to_string(step.version));
        transaction.commit();
        version = step.version;
    }
    return version;
}

}  // namespace rongfan::history
