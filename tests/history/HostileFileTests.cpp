/*
 * Puts the history store in front of files and conditions it does not control. These are files
 * that are not databases, damaged pages, a lock held by another program, read-only folders and
 * files, a page ceiling that fails writes as a full disk does, and two processes writing at once.
 * Each failure must come back with the expected HistoryErrorKind and with the path in both the
 * English and Chinese messages. Work that needs another user or program runs in forked children,
 * which report through exit codes or a pipe.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>

#include "HistoryFixture.h"

namespace rongfan::testing {
using namespace rongfan::history;
namespace {

using HostileFileTest = HistoryTest;

void ExpectError(const HistoryError& error, HistoryErrorKind kind, const std::string& path) {
    EXPECT_EQ(error.kind, kind) << error.english << " / " << error.detail;
    EXPECT_NE(error.english.find(path), std::string::npos) << error.english;
    EXPECT_NE(error.chinese.find(path), std::string::npos) << error.chinese;
}

// A file of `rows` recorded rows, closed and checkpointed.
std::int64_t RecordFile(const std::string& path, std::int64_t rows) {
    // A failed open returns 0 as the run id.
    auto store = HistoryStore::Open(path);
    EXPECT_TRUE(store.ok());
    if (!store.ok()) return 0;
    auto run = (*store)->BeginRun(SampleStart());
    EXPECT_TRUE(run.ok());
    EXPECT_TRUE((*store)->AddRows(*run, SampleRows(1, rows)).ok());
    EXPECT_TRUE((*store)->EndRun(*run, RunStatus::Complete, "").ok());
    return *run;
}

void Overwrite(const std::string& path, std::int64_t offset, std::size_t length) {
    // Opening without O_TRUNC leaves the file's size and the bytes outside the written span as
    // they were.
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string garbage(length, '\xA5');
    ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), offset), static_cast<ssize_t>(length));
    ::close(fd);
}

TEST_F(HostileFileTest, OtherFilesAreNotADatabaseAndStayAsTheyWere) {
    std::string list;
    for (int i = 0; i < 200; ++i)
        list += "这不是数据库 — line " + std::to_string(i) + " of a shopping list\n";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The picture bytes get an explicit length of 16 because the literal holds NUL bytes that
    // would otherwise end it.
    const Case cases[] = {
        {"text.txt", list},
        {"short.txt", "hi\n"},
        {"picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(4000, '\x7f')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        std::ofstream(path, std::ios::binary) << c.bytes;
        auto store = HistoryStore::Open(path);
        ASSERT_FALSE(store.ok());
        ExpectError(store.error(), HistoryErrorKind::NotADatabase, path);
        EXPECT_EQ(ReadFileBytes(path), c.bytes);
    }
}

// Damage where the rows lie is found when they are read; damage to the
// first page, where the tables are described, is found on opening.
TEST_F(HostileFileTest, DamagedPagesAreReportedAsCorrupt) {
    const std::string path = file();
    const std::int64_t run = RecordFile(path, 400);
    std::vector<std::int64_t> rowPages;
    {
        // This read-only connection sits in its own scope, so it is closed before the file is
        // damaged.
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement pages(db, "SELECT pageno FROM dbstat WHERE name = 'run_rows' AND pagetype = 'leaf'");
        while (pages.executeStep())
            rowPages.push_back(pages.getColumn(0).getInt64());
    }
    ASSERT_GT(rowPages.size(), 10u);
    // Page numbers start at 1 and pages are taken as 4096 bytes, so page 3 starts at byte 8192.
    // Each leaf page gets 3000 garbage bytes from its byte 200 on.
    for (std::int64_t page : rowPages)
        Overwrite(path, (page - 1) * 4096 + 200, 3000);
    {
        auto store = open(path);
        ASSERT_NE(store, nullptr);
        auto rows = store->RunRows(run);
        ASSERT_FALSE(rows.ok());
        ExpectError(rows.error(), HistoryErrorKind::Corrupt, path);
    }
    // Bytes 100 to 4095 are the first page after SQLite's 100-byte file header. The file is
    // therefore still recognised as SQLite while its table descriptions are gone, and this must
    // read as Corrupt, not NotADatabase.
    Overwrite(path, 100, 3996);
    auto store = HistoryStore::Open(path);
    ASSERT_FALSE(store.ok());
    ExpectError(store.error(), HistoryErrorKind::Corrupt, path);
}

// In WAL mode another writer does not stop reading, so opening works; the
// first write waits out the busy time-out and says the file is in use. A
// file not yet in WAL mode is locked even for reading.
TEST_F(HostileFileTest, FileHeldByAnotherWriterIsReportedAsLocked) {
    const HistoryOptions impatient{std::chrono::milliseconds(300), std::nullopt};
    {
        const std::string path = file("wal.sqlite3");
        // The store creates the file and its tables, shops among them, and is closed again at
        // once.
        ASSERT_NE(open(path), nullptr);
        SQLite::Database other(path, SQLite::OPEN_READWRITE);
        // An exclusive transaction with a pending insert holds the write lock until commit.
        SQLite::Transaction hold(other, SQLite::TransactionBehavior::EXCLUSIVE);
        other.exec("INSERT INTO shops (base_url, kind) VALUES ('http://other.taobao.com', 'taobao')");
        auto store = open(path, impatient);
        ASSERT_NE(store, nullptr);
        auto run = store->BeginRun(SampleStart());
        ASSERT_FALSE(run.ok());
        ExpectError(run.error(), HistoryErrorKind::Locked, path);
        hold.commit();
        ASSERT_HISTORY_OK(store->BeginRun(SampleStart()));
    }
    {
        const std::string path = file("journal.sqlite3");
        // Plain SQLite creates this file and never switches it to WAL, so the exclusive lock
        // blocks the store even from reading.
        SQLite::Database other(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        other.exec("CREATE TABLE theirs (x)");
        SQLite::Transaction hold(other, SQLite::TransactionBehavior::EXCLUSIVE);
        auto store = HistoryStore::Open(path, impatient);
        ASSERT_FALSE(store.ok());
        ExpectError(store.error(), HistoryErrorKind::Locked, path);
    }
}

// Root writes through any permission bits, so the checks run in a child that
// first becomes "nobody" when this process is root; the folder is made
// read-only by its mode, which then binds the child as it binds any user.
TEST_F(HostileFileTest, ReadOnlyFolderOrFileIsReportedAsReadOnly) {
    // Exit code 42 stays apart from the 0 and 3 the child returns otherwise.
    const uid_t nobody = 65534;
    constexpr int CannotDropRoot = 42;
    fs::permissions(m_folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const fs::path locked = m_folder / "locked";
    const fs::path open = m_folder / "open";
    fs::create_directory(locked);
    fs::create_directory(open);
    const std::string inLocked = (locked / "history.sqlite3").string();
    const std::string existingInLocked = (locked / "existing.sqlite3").string();
    const std::string readOnlyFile = (open / "readonly.sqlite3").string();
    RecordFile(existingInLocked, 5);
    RecordFile(readOnlyFile, 5);
    // Under root, the existing file, the writable folder and the read-only file go to nobody. The
    // child then owns them, and only the mode bits stand in its way.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(existingInLocked.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown(open.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown(readOnlyFile.c_str(), nobody, nobody), 0);
    }
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(readOnlyFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {{"new file in a read-only folder", inLocked},
                          {"existing file in a read-only folder", existingInLocked},
                          {"read-only file", readOnlyFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        // Each case gets its own child, so dropping to nobody affects neither this process nor the
        // next case.
        const pid_t child = ForkChild([&] {
            ::close(pipeEnds[0]);
            // Groups and group id go first, because after setuid to nobody they can no longer be
            // changed.
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                return CannotDropRoot;
            // The error travels as four newline-separated lines: kind as a number, then English,
            // Chinese and detail.
            const auto describe = [](const HistoryError& e) {
                return std::to_string(static_cast<int>(e.kind)) + "\n" + e.english + "\n" + e.chinese + "\n" + e.detail;
            };
            std::string report;
            auto store = HistoryStore::Open(c.path);
            if (store.ok()) {
                // Opening may succeed where reading is all it needs; the first write may not.
                auto run = (*store)->BeginRun(SampleStart());
                report = run.ok() ? "written" : describe(run.error());
            } else {
                report = describe(store.error());
            }
            return ::write(pipeEnds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 3;
        });
        ::close(pipeEnds[1]);
        std::string report;
        char buffer[4096];
        // The parent has closed its write end, so read returns 0 once the child's end closes.
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeEnds[0]);
        const int exitCode = WaitExitCode(child);
        if (exitCode == CannotDropRoot) GTEST_SKIP() << "this root may not become nobody (no CAP_SETUID here)";
        ASSERT_EQ(exitCode, 0);
        ASSERT_NE(report, "written");
        std::vector<std::string> lines;
        // Splitting "5\nA\nB\nC" starts pieces at 0, 2, 4 and 6. The last piece runs to the end,
        // after which begin becomes 8, past the size of 7. A trailing newline would add an empty
        // fifth piece.
        for (std::size_t begin = 0, end; begin <= report.size(); begin = end + 1) {
            end = std::min(report.find('\n', begin), report.size());
            lines.push_back(report.substr(begin, end - begin));
        }
        ASSERT_EQ(lines.size(), 4u) << report;
        const HistoryError error{static_cast<HistoryErrorKind>(std::stoi(lines[0])), lines[1], lines[2], lines[3]};
        ExpectError(error, HistoryErrorKind::ReadOnly, c.path);
    }
}

// SQLite's page ceiling fails a write exactly as a full disk does.
TEST_F(HostileFileTest, FullDiskStopsAtAWholeBatchAndSaysSo) {
    const std::string path = file();
    HistoryOptions capped;
    capped.maxPages = 40;
    std::int64_t run = 0;
    std::int64_t written = 0;
    {
        auto store = open(path, capped);
        ASSERT_NE(store, nullptr);
        auto begun = store->BeginRun(SampleStart());
        ASSERT_HISTORY_OK(begun);
        run = *begun;
        HistoryStatus status = HistoryOk();
        // The 100000-row bound only ends the loop if the 40-page ceiling is never met.
        while (written < 100000) {
            status = store->AddRows(run, SampleRows(written + 1, written + 50));
            if (!status.ok()) break;
            written += 50;
        }
        ASSERT_FALSE(status.ok()) << "the ceiling was never met";
        ExpectError(status.error(), HistoryErrorKind::DiskFull, path);
        EXPECT_GT(written, 0);
    }
    auto store = open(path);
    ASSERT_NE(store, nullptr);
    // Reopened without the ceiling, the run holds exactly the batches that succeeded, though it
    // was never ended.
    auto rows = store->RunRows(run);
    ASSERT_HISTORY_OK(rows);
    EXPECT_EQ(*rows, SampleRows(1, written));
}

// Two programs recording into one file at once, from its creation on.
TEST_F(HostileFileTest, TwoProcessesRecordIntoOneFileAtOnce) {
    constexpr std::int64_t Items = 300;
    const std::string path = file();
    int gate[2];
    // Each child blocks reading the gate until the parent has closed every write end. read then
    // returns 0 and both children start together.
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> writers;
    // w is captured by value because the loop changes it.
    for (int w = 0; w < 2; ++w)
        writers.push_back(ForkChild([&, w] {
            ::close(gate[1]);
            char go = 0;
            if (::read(gate[0], &go, 1) != 0) return 2;  // released together when the pipe closes
            auto store = HistoryStore::Open(path);
            if (!store.ok()) return 3;
            // Each child records its own shop, and the salt w makes its rows differ from the
            // other's.
            auto run = (*store)->BeginRun(SampleStart("http://shop" + std::to_string(w) + ".taobao.com"));
            if (!run.ok() || !(*store)->SetItemList(*run, SampleItems(Items)).ok()) return 4;
            // Small batches, so that the two often want to write at the same moment.
            for (std::int64_t first = 1; first <= Items; first += 5)
                if (!(*store)->AddRows(*run, SampleRows(first, first + 4, w)).ok()) return 5;
            // Exit codes 2 to 6 name the step that failed.
            return (*store)->EndRun(*run, RunStatus::Complete, "").ok() ? 0 : 6;
        }));
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t writer : writers)
        EXPECT_EQ(WaitExitCode(writer), 0);

    auto store = open(path);
    ASSERT_NE(store, nullptr);
    auto runs = store->ListRuns();
    ASSERT_HISTORY_OK(runs);
    ASSERT_EQ(runs->size(), 2u);
    for (const RunInfo& run : *runs) {
        SCOPED_TRACE(run.shopBase);
        EXPECT_EQ(run.status, RunStatus::Complete);
        EXPECT_EQ(run.rows, Items);
        auto rows = store->RunRows(run.id);
        ASSERT_HISTORY_OK(rows);
        // Shop0's rows must carry salt 0 and shop1's salt 1, so neither writer lost rows or took
        // the other's.
        EXPECT_EQ(*rows, SampleRows(1, Items, run.shopBase == "http://shop0.taobao.com" ? 0 : 1));
    }
}

}  // namespace
}  // namespace rongfan::testing
