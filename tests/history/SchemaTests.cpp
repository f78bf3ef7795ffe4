/*
 * Schema tests open history files through the fixture, or directly with SQLiteCpp, and check what
 * the migration code leaves in them: the latest version, WAL journaling, the four tables, and
 * steps that run once. MigrateSchema is fed custom ladders of MigrationStep, each a target version
 * with its SQL, that begin with the program's own first step. A failing step must throw and leave
 * both the version and the tables as they were. A file marked newer than the program must be
 * refused by Open without a byte of it changing.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <array>

#include "HistoryFixture.h"
#include "history/HistorySchema.h"

namespace rongfan::testing {
using namespace rongfan::history;
namespace {

using SchemaTest = HistoryTest;

TEST_F(SchemaTest, NewFileGetsTheLatestSchemaInWalModeWithItsFolders) {
    // Neither folder exists yet, so opening must create them.
    const std::string path = (m_folder / "a" / "b" / "history.sqlite3").string();
    ASSERT_NE(open(path), nullptr);
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(SchemaVersion(db), LatestHistoryVersion());
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    // Each of the four tables must appear exactly once in sqlite_schema.
    for (const char* table : {"shops", "runs", "run_items", "run_rows"})
        EXPECT_EQ(
            db.execAndGet(std::string("SELECT count(*) FROM sqlite_schema WHERE name = '") + table + "'").getInt(), 1)
            << table;
}

// The second open must find the run that the first store, closed at the end of its block,
// recorded.
TEST_F(SchemaTest, ReopeningKeepsTheDataAndRunsNoStepTwice) {
    {
        auto store = open();
        ASSERT_NE(store, nullptr);
        ASSERT_HISTORY_OK(store->BeginRun(SampleStart()));
    }
    auto store = open();
    ASSERT_NE(store, nullptr);
    auto runs = store->ListRuns();
    ASSERT_HISTORY_OK(runs);
    EXPECT_EQ(runs->size(), 1u);
}

// A second step, as a later version of the program would add it.
constexpr std::string_view AddNotes = "ALTER TABLE runs ADD COLUMN note TEXT NOT NULL DEFAULT '';"
                                      "CREATE TABLE step_two_ran (at INTEGER);"
                                      "INSERT INTO step_two_ran VALUES (1);";
// A second step that fails half-way: its first statement must not survive.
constexpr std::string_view BrokenStep = "CREATE TABLE half_done (x);"
                                        "INSERT INTO no_such_table VALUES (1);";

TEST_F(SchemaTest, LadderClimbsAFileOfVersionOneOnceAndKeepsItsRuns) {
    std::int64_t run = 0;
    {
        auto store = open();
        ASSERT_NE(store, nullptr);
        auto begun = store->BeginRun(SampleStart());
        ASSERT_HISTORY_OK(begun);
        run = *begun;
    }
    // The first step is the program's own, so the file the fixture made is already at version 1
    // and only the second step is due.
    const std::array<MigrationStep, 2> ladder{{HistoryMigrations()[0], {2, AddNotes}}};
    SQLite::Database db(file(), SQLite::OPEN_READWRITE);
    EXPECT_EQ(MigrateSchema(db, ladder), 2);
    // A second climb has nothing to do and still returns 2; the single row in step_two_ran shows
    // that step two ran once.
    EXPECT_EQ(MigrateSchema(db, ladder), 2);
    EXPECT_EQ(SchemaVersion(db), 2);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM step_two_ran").getInt(), 1);
    // The run made before the climb gets the new column's default.
    EXPECT_EQ(db.execAndGet("SELECT note FROM runs WHERE id = " + std::to_string(run)).getString(), "");
}

TEST_F(SchemaTest, AFailingStepLeavesTheFileAtItsVersion) {
    ASSERT_NE(open(), nullptr);
    const std::array<MigrationStep, 2> ladder{{HistoryMigrations()[0], {2, BrokenStep}}};
    SQLite::Database db(file(), SQLite::OPEN_READWRITE);
    // The INSERT into a missing table throws, and the table created before it in the same step
    // must be gone too.
    EXPECT_THROW(MigrateSchema(db, ladder), SQLite::Exception);
    EXPECT_EQ(SchemaVersion(db), 1);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM sqlite_schema WHERE name = 'half_done'").getInt(), 0);
}

// A newer program's file is refused before anything in it changes: not its
// rows, not its journal mode, not a checkpoint of its log.
TEST_F(SchemaTest, NewerVersionIsRefusedAndLeftByteIdentical) {
    struct Case {
        const char* name;
        bool walWithFrames;  // the newer program crashed with rows still in its log
    };
    for (const Case& c : {Case{"rollback journal", false}, Case{"log with frames", true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = file(std::string(c.name) + ".sqlite3");
        const pid_t writer = ForkChild([&] {
            // Never closed, as in a crash: closing would checkpoint the log.
            auto& db = *new SQLite::Database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            if (c.walWithFrames) {
                db.execAndGet("PRAGMA journal_mode = WAL");
                // With automatic checkpoints off, the rows stay in the -wal file when the child
                // exits.
                db.exec("PRAGMA wal_autocheckpoint = 0");
            }
            db.exec("CREATE TABLE future (x); INSERT INTO future VALUES ('from a newer program');"
                    "PRAGMA user_version = 99");
            return 0;
        });
        ASSERT_EQ(WaitExitCode(writer), 0);
        if (c.walWithFrames) {
            // The log must hold frames, or this case tests nothing beyond the first one.
            ASSERT_GT(fs::file_size(path + "-wal"), 0u);
        }
        const std::string before = ReadFileBytes(path);

        // Open must fail as NewerVersion and name the path in both messages.
        auto store = HistoryStore::Open(path);
        ASSERT_FALSE(store.ok());
        EXPECT_EQ(store.error().kind, HistoryErrorKind::NewerVersion);
        EXPECT_NE(store.error().english.find(path), std::string::npos);
        EXPECT_NE(store.error().chinese.find(path), std::string::npos);
        // The main file is compared byte for byte with its state before Open.
        EXPECT_EQ(ReadFileBytes(path), before);
    }
}

}  // namespace
}  // namespace rongfan::testing
