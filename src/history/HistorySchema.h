#pragma once
// The history file's schema as a ladder of numbered steps on PRAGMA
// user_version: step N turns a file of version N-1 into version N, in one
// transaction. A new schema change is a new step at the end; steps already
// shipped never change.
#include <span>
#include <string_view>

namespace SQLite {
class Database;
}

namespace rongfan::history {

struct MigrationStep {
    int version;           // the version the file has after this step
    std::string_view sql;  // one or more statements
};

// The ladder this program knows; its last step is the version it writes.
std::span<const MigrationStep> HistoryMigrations();
int LatestHistoryVersion();

// The version stored in the file (0 for a new, empty file).
int SchemaVersion(SQLite::Database& db);

// Climbs `ladder` from the file's version to the top, each step in its own
// immediate transaction that checks the version again, so two programs
// opening one new file at once do each step once. Returns the version found
// at the end: above the ladder's top when the file belongs to a newer
// program, and then nothing was changed. Throws SQLite::Exception.
int MigrateSchema(SQLite::Database& db, std::span<const MigrationStep> ladder);

}  // namespace rongfan::history
