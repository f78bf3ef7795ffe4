// rongfan-cli and its history against the simulated marketplace: the changes
// between two epochs of a shop as the two truths give them, a search killed in
// mid-harvest and resumed, two searches recording into one file at once, each
// kind of trouble with the history file, and the commands' refusals.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "history/HistoryStore.h"
#include "support/Marketsim.h"

namespace rongfan::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each shop spec sets its own host and seed, so every test reads its own shop's truth by host.
const std::string EpochShop = "kind=taobao-async,host=hist-epoch.taobao.com,items=100,seed=51";
const std::string ResumeShop = "kind=tmall-async,host=hist-resume.tmall.com,items=400,seed=52";
const std::string PlainShop = "kind=taobao-async,host=hist-plain.taobao.com,items=30,seed=53";
const std::string OtherShop = "kind=tmall-async,host=hist-other.tmall.com,items=30,seed=54";
// Must match items=400 in ResumeShop; the resume test counts the item pages still to fetch against
// it.
constexpr int ResumeItems = 400;

// Reads the whole file as bytes, or "" when it cannot be opened.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Non-overlapping count; the CSV check counts "\r\n" with it to get the number of records.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The item ids whose pages the log shows asked for, each once.
std::set<std::string> itemPagesAsked(const std::string& log) {
    const std::string marker = "/item.htm?id=";
    std::set<std::string> ids;
    // Example: "GET /item.htm?id=123&x" adds "123", with the id ending at the first non-digit.
    // Because the result is a set, an item asked for twice counts once.
    for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + marker.size())) {
        const std::size_t begin = at + marker.size();
        const std::size_t end = log.find_first_not_of("0123456789", begin);
        ids.insert(log.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    }
    return ids;
}

std::string keyOf(const Json& row) {
    // The key is everything after the first "id=" in the URL column (7) of a truth row.
    const std::string url = row[7].get<std::string>();
    return url.substr(url.find("id=") + 3);
}

// A truth row as the JSON outputs write it, with its key.
Json rowObject(const Json& row) {
    // Truth columns 0 to 8 map to these keys in order, the same order the JSON outputs use.
    static const char* const keys[] = {"index",      "title",   "price", "collections", "deals30",
                                       "received30", "reviews", "url",   "picture"};
    Json object = Json::object();
    for (std::size_t c = 0; c < 9; ++c)
        object[keys[c]] = row[c];
    object["key"] = keyOf(row);
    return object;
}

// Every marketsim of the suite, started once: the shops at epoch 0, the
// epoch shop at epoch 1, and the resume shop with slow item pages.
struct Markets {
    // All three markets share one suite-wide folder, which also holds the slow market's request
    // log and each test's folder.
    fs::path dir;
    std::unique_ptr<Marketsim> now, later, slow;
    Json truthNow, truthLater;
};
// Created in SetUpTestSuite and deleted in TearDownTestSuite, so every test of the suite shares
// the same running markets.
Markets* markets = nullptr;

class HistoryEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        markets = new Markets;
        std::string pattern = (fs::temp_directory_path() / "rongfan-history-e2e-XXXXXX").string();
        // An ASSERT here only returns from the setup; SetUp then fails each test because the
        // markets are missing.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        markets->dir = pattern;
        // One case runs the search as another user, who must reach its files.
        fs::permissions(markets->dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                          fs::perms::group_read | fs::perms::group_exec);
        // One market serves all four shops at epoch 0, so one truth covers every shop the tests
        // read.
        const std::vector<std::string> nowShops = {"--shop", EpochShop, "--shop", ResumeShop,
                                                   "--shop", PlainShop, "--shop", OtherShop};
        std::vector<std::string> now = {"--lifetime", "900"};
        now.insert(now.end(), nowShops.begin(), nowShops.end());
        markets->now = std::make_unique<Marketsim>(now);
        // The epoch shop again at epoch 1; a second search against it records the later state into
        // the same history.
        markets->later = std::make_unique<Marketsim>(
            std::vector<std::string>{"--lifetime", "900", "--shop", EpochShop + ",epoch=1"});
        // Item pages slow enough that a search can be caught in mid-harvest.
        markets->slow = std::make_unique<Marketsim>(
            std::vector<std::string>{"--lifetime", "900", "--request-log", (markets->dir / "slow.log").string(),
                                     "--shop", ResumeShop + ",latency=10,fault_on=item.htm"});
        // The truths are computed from the same shop options the markets were started with, so
        // each matches what its market serves.
        markets->truthNow = Json::parse(MarketsimExpected(nowShops));
        markets->truthLater = Json::parse(MarketsimExpected({"--shop", EpochShop + ",epoch=1"}));
    }
    // Removing the suite folder also removes every test's folder, because SetUp makes them inside
    // it.
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(markets->dir, ignored);
        delete markets;
        markets = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(markets->now->Started() && markets->later->Started() && markets->slow->Started());
        // Each test gets a fresh folder and history file, so runs from earlier tests never show up
        // in ListRuns.
        std::string pattern = (markets->dir / "test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        fs::create_directory(m_dir / "out");
    }

    std::string db() const { return (m_dir / "history.sqlite3").string(); }

    static Environment proxyTo(const Marketsim& market, Environment more = {}) {
        // Only HTTP goes through the market's proxy; inherited proxy and no_proxy settings are
        // blanked. Entries from more are added after these.
        Environment environment = {{"http_proxy", market.Proxy()},
                                   {"HTTP_PROXY", ""},
                                   {"no_proxy", ""},
                                   {"NO_PROXY", ""},
                                   {"https_proxy", ""},
                                   {"all_proxy", ""}};
        environment.insert(environment.end(), more.begin(), more.end());
        return environment;
    }

    ChildResult cli(std::vector<std::string> arguments, const Marketsim& market, Environment more = {},
                    const std::string& program = RONGFAN_CLI) {
        // The program path becomes argv[0]; tests that need a different build pass it as program.
        arguments.insert(arguments.begin(), program);
        return RunChild(arguments, proxyTo(market, std::move(more)));
    }
    ChildResult cli(std::vector<std::string> arguments) { return cli(std::move(arguments), *markets->now); }

    // When the host is missing, the test is marked failed and a static null value is returned in
    // place of a shop.
    static const Json& truthOf(const Json& truth, const std::string& host) {
        for (const Json& shop : truth["shops"])
            if (shop["host"] == host) return shop;
        static const Json none;
        ADD_FAILURE() << "no shop " << host;
        return none;
    }

    fs::path m_dir;
};

std::vector<std::vector<std::string>> jsonRows(const std::string& text) {
    static const char* const keys[] = {"index",      "title",   "price", "collections", "deals30",
                                       "received30", "reviews", "url",   "picture"};
    std::vector<std::vector<std::string>> rows;
    // at() throws on a missing key, so an output that leaves out a column fails the test instead
    // of reading as blank.
    for (const Json& object : Json::parse(text)) {
        std::vector<std::string> row;
        for (const char* key : keys)
            row.push_back(object.at(key).get<std::string>());
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    // Only LF is trimmed here: a line ending in CR keeps it.
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    // Example: "a\nb\n" is trimmed to "a\nb", and the text after the last newline, "b", is
    // returned.
    return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

// The changes between the shop's two epochs, computed here from the two
// truths: matched by item id; prices and counters compared as texts.
TEST_F(HistoryEndToEnd, ChangesBetweenTwoEpochsAreThoseOfTheTwoTruths) {
    const std::string home = "http://hist-epoch.taobao.com";
    const Json& before = truthOf(markets->truthNow, "hist-epoch.taobao.com")["rows"];
    const Json& after = truthOf(markets->truthLater, "hist-epoch.taobao.com")["rows"];
    std::map<std::string, const Json*> beforeByKey, afterByKey;
    for (const Json& row : before)
        beforeByKey[keyOf(row)] = &row;
    for (const Json& row : after)
        afterByKey[keyOf(row)] = &row;
    // The expected document has the shape the changes command prints once its from/to block is
    // removed.
    Json expected = {{"shop", home}, {"new", Json::array()}, {"removed", Json::array()}, {"changed", Json::array()}};
    std::size_t priceChanged = 0;
    for (const Json& row : after) {
        const auto was = beforeByKey.find(keyOf(row));
        if (was == beforeByKey.end()) {
            expected["new"].push_back(rowObject(row));
            continue;
        }
        // Starts with three keys; each differing field adds a [before, after] pair, so the row
        // counts as changed only when the size goes above 3.
        Json changed = {{"key", keyOf(row)}, {"title", row[1]}, {"url", row[7]}};
        const char* const fields[] = {"price", "collections", "deals30", "received30", "reviews"};
        // Fields 2 to 6 of a truth row are price, collections, deals30, received30 and reviews,
        // compared as text with no numeric parsing.
        for (std::size_t f = 0; f < 5; ++f)
            if ((*was->second)[2 + f] != row[2 + f])
                changed[fields[f]] = Json::array({(*was->second)[2 + f], row[2 + f]});
        // Only price changes are counted for the summary line, which reports "changed in price"
        // and not changes in every field.
        if (changed.contains("price")) ++priceChanged;
        if (changed.size() > 3) expected["changed"].push_back(changed);
    }
    for (const Json& row : before)
        if (!afterByKey.contains(keyOf(row))) expected["removed"].push_back(rowObject(row));
    // The simulator's epochs bring every kind of change to a shop of this size.
    ASSERT_FALSE(expected["new"].empty());
    ASSERT_FALSE(expected["removed"].empty());
    ASSERT_GT(priceChanged, 0u);

    // The first run is quiet; the second, against the later epoch, writes the summary line its
    // stderr ends with.
    const ChildResult first = cli({"-q", "--db", db(), "--out", (m_dir / "out").string(), home});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const ChildResult second = cli({"--db", db(), "--out", (m_dir / "out").string(), home}, *markets->later);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(lastLine(second.err)
                  .find(std::to_string(expected["new"].size()) + " new, " + std::to_string(expected["removed"].size()) +
                        " removed, " + std::to_string(priceChanged) + " changed in price"),
              std::string::npos)
        << second.err;

    // The shop is given with an upper-case scheme, https, a page path and surrounding spaces, and
    // must still name the home shop's runs. --json - sends the JSON to stdout.
    const ChildResult changes = cli({"changes", "--db", db(), "--json", "-", "--csv", (m_dir / "changes.csv").string(),
                                     " HTTPS://hist-epoch.taobao.com/index.htm "});
    ASSERT_EQ(changes.exitCode, 0) << changes.err;
    Json got = Json::parse(changes.out);
    for (const char* end : {"from", "to"}) {
        ASSERT_TRUE(got[end]["started"].is_string()) << got;
        // Start times differ on every run, so only their 20-character length is checked before
        // they are removed from the comparison.
        EXPECT_EQ(got[end]["started"].get<std::string>().size(), 20u) << got[end];
        got[end].erase("started");
    }
    EXPECT_EQ(got["from"], Json({{"run", 1}}));
    EXPECT_EQ(got["to"], Json({{"run", 2}}));
    got.erase("from");
    got.erase("to");
    EXPECT_EQ(got, expected);
    const std::string csv = readFile(m_dir / "changes.csv");
    // One CRLF record per new, removed and changed item, plus the header.
    EXPECT_EQ(count(csv, "\r\n"), 1 + expected["new"].size() + expected["removed"].size() + expected["changed"].size());

    const ChildResult readable = cli({"changes", "--db", db(), home});
    ASSERT_EQ(readable.exitCode, 0) << readable.err;
    EXPECT_NE(readable.out.find(std::to_string(expected["new"].size()) + " new, " +
                                std::to_string(expected["removed"].size()) + " removed"),
              std::string::npos)
        << readable.out;

    const ChildResult listed = cli({"history", "--db", db(), "--json", "-", home});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const Json runs = Json::parse(listed.out);
    ASSERT_EQ(runs.size(), 2u);
    // The list is newest first, so index 1 is the epoch-0 run.
    EXPECT_EQ(runs[0]["run"], 2);  // newest first
    for (const Json& run : runs) {
        EXPECT_EQ(run["status"], "complete");
        EXPECT_EQ(run["shop"], home);
        EXPECT_EQ(run["rows"], run["items"]);
    }
    EXPECT_EQ(runs[0]["rows"], after.size());
    EXPECT_EQ(runs[1]["rows"], before.size());
}

// The run is killed (SIGKILL) once the history holds a batch of its rows;
// resume harvests exactly the items without a row, and writes what an
// uninterrupted search writes.
TEST_F(HistoryEndToEnd, ASearchKilledInMidHarvestIsResumedToTheUninterruptedRows) {
    const std::string home = "http://hist-resume.tmall.com";
    // A search without history gives the reference output that the resumed run must match byte for
    // byte.
    const ChildResult whole =
        cli({"--no-history", "-q", "--out", (m_dir / "out").string(), "--json", (m_dir / "whole.json").string(), home});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;

    // The killed child's stderr goes to /dev/null; the parent's copy of the descriptor is closed
    // once the child has started.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ChildLaunch launch({RONGFAN_CLI, "-q", "--db", db(), "--out", (m_dir / "out").string(), home},
                       proxyTo(*markets->slow));
    launch.StderrTo(quiet);
    const pid_t pid = launch.Start();
    ::close(quiet);
    ASSERT_GT(pid, 0);
    std::int64_t recorded = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // The history is polled every 20 ms until at least 50 rows are recorded; it is opened
    // read-only so the poll does not write to it.
    while (recorded < 50 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        try {
            SQLite::Database file(db(), SQLite::OPEN_READONLY);
            recorded = file.execAndGet("SELECT count(*) FROM run_rows").getInt64();
        } catch (const std::exception&) {
            // Not made yet, or its tables not yet.
        }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // If the child exited instead of being killed, it finished before 50 rows were seen, and the
    // test would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the search ended before it could be killed";
    ASSERT_GE(recorded, 50);

    std::size_t finished = 0;
    {
        auto store = history::HistoryStore::Open(db());
        ASSERT_TRUE(store.ok());
        auto runs = (*store)->ListRuns();
        ASSERT_TRUE(runs.ok());
        ASSERT_EQ(runs->size(), 1u);
        // A killed run stays Partial, and its row count says how many items the resume should
        // skip.
        EXPECT_EQ(runs->front().status, history::RunStatus::Partial);
        finished = static_cast<std::size_t>(runs->front().rows);
        ASSERT_LT(finished, static_cast<std::size_t>(ResumeItems));
    }
    // Only the log written after this point counts as the resume's requests.
    const std::string logBefore = readFile(markets->dir / "slow.log");

    const ChildResult resumed =
        cli({"resume", "--db", db(), "--out", (m_dir / "out").string(), "--json", (m_dir / "resumed.json").string()},
            *markets->slow);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    const std::string logAfter = readFile(markets->dir / "slow.log").substr(logBefore.size());
    // The killed search's last requests may reach the log after it was read:
    // they are for items it had not finished, which the resume asks for too.
    EXPECT_EQ(itemPagesAsked(logAfter).size(), ResumeItems - finished);
    // A resume reuses the recorded item list and does not walk the search pages again.
    EXPECT_EQ(count(logAfter, "search.htm"), 0u);  // no walk
    // Byte equality shows that the resumed rows, merged with the ones already recorded, come out
    // in the uninterrupted order.
    EXPECT_EQ(readFile(m_dir / "resumed.json"), readFile(m_dir / "whole.json"));
    EXPECT_EQ(jsonRows(readFile(m_dir / "resumed.json")),
              truthOf(markets->truthNow, "hist-resume.tmall.com")["rows"].get<std::vector<std::vector<std::string>>>());

    const ChildResult listed = cli({"history", "--db", db(), "--json", "-"});
    const Json runs = Json::parse(listed.out);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["status"], "complete");
    EXPECT_EQ(runs[0]["rows"], ResumeItems);
}

TEST_F(HistoryEndToEnd, TwoSearchesRecordIntoOneFileAtOnce) {
    struct Search {
        std::string home;
        std::string host;
        pid_t pid = -1;
    };
    Search searches[] = {{"http://hist-plain.taobao.com", "hist-plain.taobao.com"},
                         {"http://hist-other.tmall.com", "hist-other.tmall.com"}};
    // Both children are started before either is waited on, so their writes to the one history
    // file overlap.
    for (Search& search : searches) {
        ChildLaunch launch({RONGFAN_CLI, "-q", "--db", db(), "--out", (m_dir / "out").string(), search.home},
                           proxyTo(*markets->now));
        search.pid = launch.Start();
        ASSERT_GT(search.pid, 0);
    }
    for (const Search& search : searches) {
        int status = 0;
        ASSERT_EQ(::waitpid(search.pid, &status, 0), search.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << search.home;
    }
    auto store = history::HistoryStore::Open(db());
    ASSERT_TRUE(store.ok());
    for (const Search& search : searches) {
        SCOPED_TRACE(search.home);
        // Each shop has exactly one complete run, whose rows match the truth in order, so neither
        // search lost or took the other's rows.
        auto runs = (*store)->ListRuns(search.home);
        ASSERT_TRUE(runs.ok());
        ASSERT_EQ(runs->size(), 1u);
        EXPECT_EQ(runs->front().status, history::RunStatus::Complete);
        auto rows = (*store)->RunRows(runs->front().id);
        ASSERT_TRUE(rows.ok());
        const Json& truth = truthOf(markets->truthNow, search.host)["rows"];
        ASSERT_EQ(rows->size(), truth.size());
        for (std::size_t i = 0; i < rows->size(); ++i)
            EXPECT_EQ(std::vector<std::string>((*rows)[i].cells.begin(), (*rows)[i].cells.end()),
                      truth[i].get<std::vector<std::string>>());
    }
}

// Whatever is wrong with the history file, the search writes its outputs,
// exits 0 and says once, and why, that history is off.
TEST_F(HistoryEndToEnd, ASearchWithATroubledHistoryFileStillWritesItsOutputs) {
    const std::string home = "http://hist-plain.taobao.com";
    // Makes a valid history file by running one search, for the cases that damage or lock an
    // existing file.
    const auto recordOnce = [&](const std::string& path) {
        const ChildResult run = cli({"-q", "--db", path, "--out", (m_dir / "out").string(), home});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    };
    const auto damage = [](const std::string& path, std::int64_t offset, std::size_t length) {
        // The file is opened without truncation, and pwrite overwrites exactly length bytes at
        // offset, leaving the rest.
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string garbage(length, '\xA5');
        ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), offset), static_cast<ssize_t>(length));
        ::close(fd);
    };
    // Declared outside the cases so the exclusive lock taken in prepare is still held while the
    // search runs.
    std::unique_ptr<SQLite::Database> holder;
    std::unique_ptr<SQLite::Transaction> hold;
    struct Case {
        std::string name;
        std::string says;  // in the one message
        std::function<void(const std::string& path, Environment& environment, std::vector<std::string>& prefix)>
            prepare;
        bool keepsBytes = false;
    };
    const std::vector<Case> cases = {
        {"not SQLite", "is not an SQLite database",
         [](const std::string& path, Environment&, std::vector<std::string>&) {
             // A text file well over 3000 bytes that is not a database; the program must reject it
             // without writing to it.
             std::ofstream(path) << "这不是数据库\n" << std::string(3000, '-') << "\n";
         },
         true},
        {"damaged", "is damaged",
         [&](const std::string& path, Environment&, std::vector<std::string>&) {
             recordOnce(path);
             // Overwrites the rest of the first 4096 bytes after SQLite's 100-byte file header,
             // leaving the header itself intact.
             damage(path, 100, 3996);
         },
         true},
        {"damaged where the rows go", "is damaged",
         [&](const std::string& path, Environment&, std::vector<std::string>&) {
             recordOnce(path);
             SQLite::Database file(path, SQLite::OPEN_READONLY);
             // The dbstat table lists the pages that hold run_rows; only those pages are
             // overwritten, so the file opens and the damage is found when rows are written.
             SQLite::Statement pages(file, "SELECT pageno FROM dbstat WHERE name = 'run_rows'");
             std::vector<std::int64_t> rowPages;
             while (pages.executeStep())
                 rowPages.push_back(pages.getColumn(0).getInt64());
             for (std::int64_t page : rowPages)
                 damage(path, (page - 1) * 4096, 4096);
         }},
        {"locked past the time-out", "is in use by another program",
         [&](const std::string& path, Environment& environment, std::vector<std::string>&) {
             recordOnce(path);
             holder = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE);
             // An exclusive transaction with a pending write keeps the search from getting the
             // lock; the 300 ms busy limit makes it give up soon.
             hold = std::make_unique<SQLite::Transaction>(*holder, SQLite::TransactionBehavior::EXCLUSIVE);
             holder->exec("UPDATE shops SET title = 'held'");
             environment.emplace_back("RONGFAN_HISTORY_BUSY_MS", "300");
         }},
        // Room for the run and its item list, none for its rows.
        {"a full disk in mid-run", "is full",
         [](const std::string&, Environment& environment, std::vector<std::string>&) {
             // Eight pages is enough for the run and its item list but not for its rows.
             environment.emplace_back("RONGFAN_HISTORY_MAX_PAGES", "8");
         }},
        {"newer version", "newer version",
         [&](const std::string& path, Environment&, std::vector<std::string>&) {
             recordOnce(path);
             SQLite::Database file(path, SQLite::OPEN_READWRITE);
             // A user_version above what the program knows must make it refuse the file rather
             // than change it.
             file.exec("PRAGMA user_version = 7");
             // Leaving WAL mode puts the whole database in the main file, which the byte
             // comparison reads.
             file.exec("PRAGMA journal_mode = DELETE");
         },
         true},
        {"read-only folder", "read-only",
         [&](const std::string& path, Environment&, std::vector<std::string>& prefix) {
             const fs::path folder = fs::path(path).parent_path();
             // Without write permission on the folder, the search cannot create the history file.
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
             // Root writes through any mode: the search runs as nobody.
             if (::geteuid() == 0)
                 prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
         }},
    };
    // The test folder and out stay writable by everyone, so a search run as nobody can still write
    // its outputs.
    fs::permissions(m_dir, fs::perms::all);
    fs::permissions(m_dir / "out", fs::perms::all);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = m_dir / c.name;
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::all);
        const std::string path = (folder / "history.sqlite3").string();
        Environment environment;
        std::vector<std::string> prefix;
        c.prepare(path, environment, prefix);
        // The bytes are captured after prepare, so keepsBytes checks that the search itself wrote
        // nothing to the file.
        const std::string before = readFile(path);
        const fs::path json = m_dir / "out" / (c.name + ".json");

        // Any prefix comes first, so setpriv runs the CLI as the other user.
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), {RONGFAN_CLI_HOOKS, "-q", "--db", path, "--out", (m_dir / "out").string(), "--json",
                                 json.string(), home});
        const ChildResult run = RunChild(argv, proxyTo(*markets->now, environment));
        // The transaction is reset before its database, because it refers to it; releasing the
        // lock right after the run frees the file for the next case.
        hold.reset();
        holder.reset();
        // Writable again, so the suite teardown can remove the folder and its file.
        fs::permissions(folder, fs::perms::all);
        // A setpriv failure is a test setup problem, reported apart from the history checks.
        if (!prefix.empty() && run.exitCode != 0 && run.err.find("setpriv") != std::string::npos) {
            ADD_FAILURE() << "cannot run the search as another user: " << run.err;
            continue;
        }
        EXPECT_FALSE(run.Crashed());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The notice appears exactly once, and names the cause and the file's path.
        EXPECT_EQ(count(run.err, "history is off for this run"), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
        EXPECT_EQ(
            jsonRows(readFile(json)),
            truthOf(markets->truthNow, "hist-plain.taobao.com")["rows"].get<std::vector<std::vector<std::string>>>());
        if (c.keepsBytes) {
            EXPECT_EQ(readFile(path), before);
        }
    }
}

// What the commands refuse, and how.
TEST_F(HistoryEndToEnd, CommandsRefuseWhatTheyCannotDo) {
    const std::string home = "http://hist-plain.taobao.com";
    // The path is in a folder that does not exist; the refusals must not create it or the file.
    const std::string missing = (m_dir / "none" / "history.sqlite3").string();
    // One complete run for the shop: enough for resume to find no run to resume, and too few for
    // changes.
    const ChildResult search = cli({"-q", "--db", db(), "--out", (m_dir / "out").string(), home});
    ASSERT_EQ(search.exitCode, 0) << search.err;
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        std::string says;  // on stderr
    };
    const Case cases[] = {
        {{"changes", "--db", db(), home}, 1, "fewer than two complete runs"},
        {{"changes", "--db", db(), "--from", "99", home}, 1, "holds no run 99"},
        {{"changes", "--db", db(), "--to", "1", home}, 1, "no complete run before run 1"},
        {{"changes", "--db", db(), "--from", "1", "http://hist-other.tmall.com"}, 1, "is a run of " + home},
        {{"changes", "--db", db(), "www.example.com"}, 2, "not a Taobao or Tmall shop"},
        {{"changes", "--db", missing, home}, 1, "fewer than two complete runs"},
        {{"resume", "--db", db()}, 1, "no partial or blocked run to resume"},
        {{"resume", "--db", db(), "1"}, 1, "run 1 is complete"},
        {{"resume", "--db", db(), "7"}, 1, "holds no run 7"},
        {{"resume", "--db", missing}, 1, "does not exist"},
        {{"history", "--db", db(), "www.example.com"}, 2, "not a Taobao or Tmall shop"},
        {{"history", "--db", missing}, 0, "no history yet"},
        {{"--db", db(), "--no-history", home}, 1, "excludes"},
    };
    for (const Case& c : cases) {
        std::string line;
        // The trace shows the whole command line, so a failed case can be told apart.
        for (const std::string& a : c.arguments)
            line += a + " ";
        SCOPED_TRACE(line);
        const ChildResult run = cli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exit) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // Refusals neither make a file nor change one.
    EXPECT_FALSE(fs::exists(missing));
    auto store = history::HistoryStore::Open(db());
    ASSERT_TRUE(store.ok());
    auto runs = (*store)->ListRuns();
    ASSERT_TRUE(runs.ok());
    ASSERT_EQ(runs->size(), 1u);
    // After every refusal, the history still holds only the first complete run.
    EXPECT_EQ(runs->front().status, history::RunStatus::Complete);
}

}  // namespace
}  // namespace rongfan::testing
