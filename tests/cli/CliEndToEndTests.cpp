// rongfan-cli against the simulated marketplace, every shop kind, compared
// with the rows the simulator says a search must produce.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Marketsim.h"

namespace rongfan {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::Marketsim;
using testing::RunChild;
using Json = nlohmann::json;

// Each entry is one --shop setup for the simulator. The host between "host=" and the next comma
// names a parameterised test case and is the key for that shop's entry in the truth. Shops with
// login=1 only serve rows to a request that carries the session cookie.
const std::vector<std::string> Shops = {
    "kind=taobao-async,host=e2e-async.taobao.com,items=70,seed=31",
    "kind=taobao-plain,host=e2e-plain.taobao.com,items=30,seed=32",
    "kind=taobao-plain,host=e2e-pagenum.taobao.com,items=30,seed=33,key=pageNum",
    "kind=tmall-async,host=e2e.tmall.com,items=65,seed=34",
    "kind=tmall-async,host=e2e.tmall.hk,items=25,seed=35",
    "kind=tmall-render-error,host=e2e-error.tmall.com,items=40,seed=36",
    "kind=tmall-redirect,host=e2e-old.tmall.com,items=20,seed=37,target=e2e-new.tmall.com",
    "kind=taobao-async,host=e2e-login.taobao.com,items=30,seed=38,login=1",
    "kind=tmall-async,host=e2e-login.tmall.com,items=30,seed=39,login=1",
    "kind=tmall-redirect,host=e2e-old-login.tmall.com,items=20,seed=42,login=1,target=e2e-new-login.tmall.com",
};
// Shops that end in a failure rather than rows.
const std::vector<std::string> FailingShops = {
    "kind=tmall-async,host=e2e-empty.tmall.com,items=0,seed=40",
    "kind=taobao-plain,host=e2e-plain.tmall.taobao.com,items=30,seed=41",
};

// Reads the whole file in binary mode, so the CSV's \r\n line ends and its leading byte-order mark
// reach the checks unchanged.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One simulator per test, a fresh folder for the outputs, and the simulator's
// truth read from the file it writes before serving.
class CliEndToEnd : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer. A
    // failed ASSERT here stops the test before any child is run.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rongfan-cli-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // The simulator writes its truth to expected.json and logs each request it gets to
        // requests.log; the tests read both files afterwards.
        std::vector<std::string> arguments = {"--lifetime", "600", "--expected-file", (m_dir / "expected.json").string(),
                                              "--request-log", (m_dir / "requests.log").string()};
        for (const std::string& shop : Shops) {
            arguments.push_back("--shop");
            arguments.push_back(shop);
        }
        // The failing shops are served by the same simulator, so the failure tests need no setup
        // of their own.
        for (const std::string& shop : FailingShops) {
            arguments.push_back("--shop");
            arguments.push_back(shop);
        }
        m_sim = std::make_unique<Marketsim>(arguments);
        ASSERT_GT(m_sim->Port(), 0) << "marketsim did not start";
        // The truth is parsed only after the port check; the simulator writes this file before it
        // starts serving.
        m_truth = Json::parse(readFile(m_dir / "expected.json"));
        // The output folder starts empty, so fs::is_empty on it later shows that a run wrote no
        // report.
        fs::create_directory(m_dir / "out");
    }
    void TearDown() override {
        // The simulator is released before the folder is removed, and removal errors are ignored
        // so a leftover file cannot fail the test.
        m_sim.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Runs the built CLI with every proxy variable fixed: http_proxy points at the simulator, so
    // the made-up shop hosts reach it, and the others are set to empty so the runner's own
    // environment cannot send requests elsewhere or exempt hosts.
    ChildResult cli(std::vector<std::string> arguments,
                    std::chrono::milliseconds deadline = testing::DefaultDeadline) {
        arguments.insert(arguments.begin(), RONGFAN_CLI);
        return RunChild(arguments,
                        {{"http_proxy", m_sim->Proxy()},
                         {"HTTP_PROXY", ""},
                         {"no_proxy", ""},
                         {"NO_PROXY", ""},
                         {"https_proxy", ""},
                         {"all_proxy", ""}},
                        deadline);
    }

    // On a miss this records a non-fatal failure and returns a static null Json. The parameterised
    // test checks for that null with is_null before using any field.
    const Json& shop(const std::string& host) {
        for (const Json& s : m_truth["shops"])
            if (s["host"] == host) return s;
        static const Json none;
        ADD_FAILURE() << "no shop " << host << " in the truth";
        return none;
    }

    // A cookies.txt holding the simulator's session cookie on every marketplace domain.
    std::string sessionCookies() {
        const fs::path path = m_dir / "cookies.txt";
        std::ofstream out(path);
        out << "# Netscape HTTP Cookie File\n";
        const Json& session = m_truth["session"];
        // Writes one Netscape-format line per domain in the truth: domain, subdomain flag TRUE,
        // path /, secure FALSE, expiry 0, then the cookie's name and value. The #HttpOnly_ prefix
        // marks the cookie as HTTP-only.
        for (const Json& domain : session["domains"])
            out << "#HttpOnly_" << domain.get<std::string>() << "\tTRUE\t/\tFALSE\t0\t"
                << session["name"].get<std::string>() << "\t" << session["value"].get<std::string>() << "\n";
        return path.string();
    }

    // Counts the newline-terminated lines in the request log, one per logged request. The tests
    // compare this count to zero to show that a run stopped before it sent any request.
    std::size_t requestCount() {
        const std::string log = readFile(m_dir / "requests.log");
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }

    // The per-test temporary folder. It holds the truth, the request log, the cookies and every
    // output, and it is removed in TearDown.
    fs::path m_dir;
    std::unique_ptr<Marketsim> m_sim;
    // The parsed expected.json. Its "shops" array gives, per host, the home address, the login
    // flag, the report title and the rows a search must produce.
    Json m_truth;
};

// The JSON objects as rows of nine cells in column order.
std::vector<std::vector<std::string>> jsonRows(const Json& array) {
    // The key order matches the cell order of each truth row, so the two can be compared with ==.
    static const char* const keys[] = {"index", "title", "price",   "collections", "deals30",
                                       "received30", "reviews", "url", "picture"};
    std::vector<std::vector<std::string>> rows;
    for (const Json& object : array) {
        std::vector<std::string> row;
        // at throws when a key is missing, and get<std::string> requires every value, numbers
        // included, to be written as a JSON string.
        for (const char* key : keys) row.push_back(object.at(key).get<std::string>());
        // This check rejects any key beyond the nine.
        EXPECT_EQ(object.size(), 9u);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The parameter is a shop host taken from Shops.
class EveryShopKind : public CliEndToEnd, public ::testing::WithParamInterface<std::string> {};

TEST_P(EveryShopKind, RowsReportAndCsvMatchTheTruth) {
    const Json& expected = shop(GetParam());
    ASSERT_FALSE(expected.is_null());
    std::vector<std::string> arguments = {"--out", (m_dir / "out").string(), "--json", (m_dir / "rows.json").string(),
                                          "--csv", (m_dir / "rows.csv").string(), "-q"};
    // Only login shops are given --cookies. It is inserted before the other options, and the
    // address stays the last argument.
    if (expected["login"].get<bool>()) arguments.insert(arguments.begin(), {"--cookies", sessionCookies()});
    arguments.push_back(expected["home"].get<std::string>());
    const ChildResult run = cli(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const auto truth = expected["rows"].get<std::vector<std::vector<std::string>>>();
    // An empty truth would make the row and CSV checks pass without testing anything.
    ASSERT_FALSE(truth.empty());
    EXPECT_EQ(jsonRows(Json::parse(readFile(m_dir / "rows.json"))), truth);

    // The report file is named after the shop's report title, inside the --out folder.
    const fs::path report = m_dir / "out" / (expected["report_title"].get<std::string>() + ".html");
    EXPECT_TRUE(fs::is_regular_file(report)) << report;
    const std::string page = readFile(report);
    // rfind with position 0 finds only a match at the very start, so this checks that the page
    // begins with the XHTML Transitional doctype.
    EXPECT_EQ(page.rfind("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"", 0), 0u);
    std::size_t reportRows = 0;
    // Counts the places where a row opens with a td cell. That count must equal the number of
    // truth rows.
    for (std::size_t at = page.find("<tr><td>"); at != std::string::npos; at = page.find("<tr><td>", at + 1))
        ++reportRows;
    EXPECT_EQ(reportRows, truth.size());

    const std::string csv = readFile(m_dir / "rows.csv");
    // The CSV must open with a UTF-8 byte-order mark followed by the nine column headings and a
    // CRLF line end.
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBF序号,标题,摆价,收藏量,30天成交,30天收货,评价数,网址,图片地址\r\n", 0), 0u);
    // Column 7 holds the item address. Finding the last row's address shows that the CSV reaches
    // the final row.
    EXPECT_NE(csv.find(truth.back()[7]), std::string::npos);
    // No quiet run writes anything to standard output.
    EXPECT_TRUE(run.out.empty());
}

// For example, "kind=tmall-async,host=e2e.tmall.hk,items=25,seed=35" gives "e2e.tmall.hk". If no
// comma follows, find returns npos and substr takes the rest of the string.
std::string hostOf(const std::string& setup) {
    const std::size_t at = setup.find("host=") + 5;
    return setup.substr(at, setup.find(',', at) - at);
}

// Only Shops is used, so the failing shops get dedicated tests instead of parameterised ones.
std::vector<std::string> shopHosts() {
    std::vector<std::string> hosts;
    for (const std::string& setup : Shops) hosts.push_back(hostOf(setup));
    return hosts;
}

// Test names may hold only letters, digits and underscores, so each other character becomes '_'.
// For example, e2e-async.taobao.com is named e2e_async_taobao_com.
INSTANTIATE_TEST_SUITE_P(Marketsim, EveryShopKind, ::testing::ValuesIn(shopHosts()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(CliEndToEnd, TypedAddressIsCleanedLikeTheAddressBox) {
    // The address has surrounding spaces, an upper-case scheme, a path and a query. It must still
    // give the same rows as the shop's home address. "--json -" sends the rows to standard output.
    const ChildResult run = cli({"--out", (m_dir / "out").string(), "--json", "-", "-q",
                                   " HTTPS://e2e-async.taobao.com/index.htm?spm=1 "});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(jsonRows(Json::parse(run.out)), shop("e2e-async.taobao.com")["rows"].get<std::vector<std::vector<std::string>>>());
}

TEST_F(CliEndToEnd, RejectedAddressExits2WithoutARequest) {
    // The last ones name a marketplace, but not as their host: the search
    // would go to another site.
    for (const char* address : {"www.example.com", "", "   ", "evil.example/?taobao.com", "x.taobao.com@evil.example",
                                "taobao.com.evil.example", "http://[::1]/taobao.com", "HTTP://e2e-async.taobao.com/"}) {
        // Each address must end with exit code 2 and the address-prompt message on standard error.
        const ChildResult run = cli({"--out", (m_dir / "out").string(), address});
        EXPECT_EQ(run.exitCode, 2) << address;
        EXPECT_NE(run.err.find("请输入淘宝店或天猫店首页网址！"), std::string::npos) << run.err;
    }
    // No request reached the simulator and no report was written, so the address was rejected
    // before any network use.
    EXPECT_EQ(requestCount(), 0u);
    EXPECT_TRUE(fs::is_empty(m_dir / "out"));
}

TEST_F(CliEndToEnd, LoginShopNeedsTheSessionCookie) {
    const Json& expected = shop("e2e-login.taobao.com");
    // Without cookies the run must exit 3, and its error must point the user to --cookies.
    const ChildResult without = cli({"--out", (m_dir / "out").string(), "-q", expected["home"].get<std::string>()});
    EXPECT_EQ(without.exitCode, 3) << without.err;
    EXPECT_NE(without.err.find("--cookies"), std::string::npos) << without.err;
    EXPECT_TRUE(fs::is_empty(m_dir / "out"));

    // The same shop with the simulator's session cookie must return all of its rows.
    const ChildResult with = cli({"--cookies", sessionCookies(), "--out", (m_dir / "out").string(), "--json", "-",
                                    "-q", expected["home"].get<std::string>()});
    ASSERT_EQ(with.exitCode, 0) << with.err;
    EXPECT_EQ(jsonRows(Json::parse(with.out)), expected["rows"].get<std::vector<std::vector<std::string>>>());
}

// The shop kind is decided by the marketplace domain in the case it is
// written in, so this plain Taobao shop, its domain in capitals after a
// "tmall." label, is searched as a Tmall shop. Its search page is captured (it holds
// "page-info>") but names no Tmall shop number, so the Tmall walker gives up
// with its status text and no harvest starts.
TEST_F(CliEndToEnd, WalkerFailureExits4WithoutHarvesting) {
    const ChildResult run = cli({"--out", (m_dir / "out").string(), "--json", (m_dir / "rows.json").string(), "-q",
                                   "http://e2e-plain.tmall.TAOBAO.COM"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("网络超时，请清除COOKIES后重试！"), std::string::npos) << run.err;
    const std::string log = readFile(m_dir / "requests.log");
    // The search page was fetched, but no item page was. The walker failed before any harvest
    // began.
    EXPECT_NE(log.find("e2e-plain.tmall.taobao.com/search.htm"), std::string::npos) << log;
    EXPECT_EQ(log.find("item.htm"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty(m_dir / "out"));
    // The JSON file is not created when the search fails.
    EXPECT_FALSE(fs::exists(m_dir / "rows.json"));
}

TEST_F(CliEndToEnd, ShopWithoutItemsExits4WithNothingToSave) {
    // The shop has zero items, so the run ends with exit 4 and both messages, and saves nothing.
    const ChildResult run = cli({"--out", (m_dir / "out").string(), "-q", "http://e2e-empty.tmall.com"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("暂无数据可保存"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("下载失败，请清除COOKIES缓存后再重试！"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(m_dir / "out"));
}

// The moved shop's search page only sends the browser on; the search captures
// the new address and walks again, and the rows come from that walk.
TEST_F(CliEndToEnd, TmallRedirectCapturesTheNewAddress) {
    const Json& expected = shop("e2e-old.tmall.com");
    // The run is not quiet, so standard error carries the redirect message that is checked below.
    const ChildResult run = cli({"--out", (m_dir / "out").string(), "--json", "-", expected["home"].get<std::string>()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string target = expected["redirect_url"].get<std::string>();
    EXPECT_NE(run.err.find("search page redirected to " + target), std::string::npos) << run.err;
    // The request log records the captured target as a JSON "url" field. Finding it shows that the
    // second walk went to the new address.
    EXPECT_NE(readFile(m_dir / "requests.log").find("\"url\":\"" + target + "\""), std::string::npos);
    EXPECT_EQ(jsonRows(Json::parse(run.out)), expected["rows"].get<std::vector<std::vector<std::string>>>());
}

TEST_F(CliEndToEnd, ProgressShowsPagesThenItemsOnPlainLines) {
    const Json& expected = shop("e2e.tmall.com");
    // This run is not quiet either, so its progress lines appear on standard error.
    const ChildResult run = cli({"--out", (m_dir / "out").string(), expected["home"].get<std::string>()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string total = std::to_string(expected["rows"].size());
    const std::size_t pages = run.err.find("pages walked: 1\n");
    // The harvested count is written as done/total, and both equal the truth's row count.
    const std::size_t items = run.err.find("items harvested: " + total + "/" + total + "\n");
    EXPECT_NE(pages, std::string::npos) << run.err;
    EXPECT_NE(items, std::string::npos) << run.err;
    EXPECT_LT(pages, items);
    EXPECT_NE(run.err.find("已完成任务！\n"), std::string::npos) << run.err;
    // Progress must not use carriage returns to redraw a line in place.
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

TEST_F(CliEndToEnd, BadOptionsAndUnwritableOutputsExit1) {
    const std::string home = shop("e2e.tmall.hk")["home"].get<std::string>();
    // An unknown option, a missing cookies file and a missing output folder must each exit 1
    // before any request; the count check below confirms it.
    EXPECT_EQ(cli({"--frobnicate", home}).exitCode, 1);
    EXPECT_EQ(cli({"--cookies", (m_dir / "missing.txt").string(), home}).exitCode, 1);
    EXPECT_EQ(cli({"--out", (m_dir / "missing").string(), home}).exitCode, 1);
    EXPECT_EQ(requestCount(), 0u);

    // The search runs, the report is written, the JSON cannot be.
    const ChildResult run = cli({"--out", (m_dir / "out").string(), "--json", (m_dir / "missing" / "r.json").string(),
                                   "-q", home});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("r.json"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::is_empty(m_dir / "out"));
}

// An output given as a link writes the file it leads to; a device or a pipe
// takes the bytes in place, and a device that refuses them fails the run.
TEST_F(CliEndToEnd, OutputsFollowLinksAndWriteDevicesInPlace) {
    const std::string home = shop("e2e.tmall.hk")["home"].get<std::string>();
    fs::create_directory(m_dir / "real");
    // The link is relative, so it resolves inside m_dir. The rows must land in real/rows.json, and
    // the link itself must stay a link.
    fs::create_symlink("real/rows.json", m_dir / "rows.json");
    // /proc/self/fd/1 is resolved in the child, so the CSV goes to the child's standard output and
    // shows up in run.out. It begins with the byte-order mark.
    fs::create_symlink("/proc/self/fd/1", m_dir / "stdout");
    // Writes to /dev/full fail with ENOSPC. The run must report "No space left on device", exit 1
    // and leave the link in place.
    fs::create_symlink("/dev/full", m_dir / "full");

    const ChildResult run = cli({"--out", (m_dir / "out").string(), "--json", (m_dir / "rows.json").string(), "--csv",
                                 (m_dir / "stdout").string(), "-q", home});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(m_dir / "rows.json"));
    EXPECT_EQ(jsonRows(Json::parse(readFile(m_dir / "real" / "rows.json"))),
              shop("e2e.tmall.hk")["rows"].get<std::vector<std::vector<std::string>>>());
    EXPECT_TRUE(fs::is_symlink(m_dir / "stdout"));
    EXPECT_EQ(run.out.rfind("\xEF\xBB\xBF", 0), 0u) << run.out.substr(0, 200);

    const ChildResult full = cli({"--out", (m_dir / "out").string(), "--json", (m_dir / "full").string(), "-q", home});
    EXPECT_EQ(full.exitCode, 1) << full.err;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_EQ(fs::read_symlink(m_dir / "full"), "/dev/full");
}

// Two outputs on one file: refused before any request when the command line
// shows it, and before anything is written when the report's name shows it.
TEST_F(CliEndToEnd, OutputsThatAreOneFileAreRefused) {
    const Json& expected = shop("e2e.tmall.hk");
    const std::string home = expected["home"].get<std::string>();
    const std::string same = (m_dir / "same").string();
    // The same path for --json and --csv is refused with exit 1 before any request, and the file
    // is never created.
    const ChildResult twice = cli({"--out", (m_dir / "out").string(), "--json", same, "--csv", same, "-q", home});
    EXPECT_EQ(twice.exitCode, 1) << twice.err;
    EXPECT_NE(twice.err.find("are the same file"), std::string::npos) << twice.err;
    EXPECT_EQ(requestCount(), 0u);
    EXPECT_FALSE(fs::exists(same));

    const fs::path report = m_dir / "out" / (expected["report_title"].get<std::string>() + ".html");
    // Naming the report file itself as the JSON output is found only once the report title is
    // known. It must still be refused before anything is written.
    const ChildResult onReport = cli({"--out", (m_dir / "out").string(), "--json", report.string(), "-q", home});
    EXPECT_EQ(onReport.exitCode, 1) << onReport.err;
    EXPECT_NE(onReport.err.find("nothing was written"), std::string::npos) << onReport.err;
    EXPECT_TRUE(fs::is_empty(m_dir / "out"));
}

// A cookies file that is a device, far too large, or a pipe nobody writes is
// refused with a reason, before any request, instead of eating memory or
// waiting for ever.
TEST_F(CliEndToEnd, CookiesFileIsReadWithinBounds) {
    const std::string home = shop("e2e-login.taobao.com")["home"].get<std::string>();
    const fs::path large = m_dir / "large.txt";
    // Creates the file empty, then resize_file extends it to 17 MiB, just over the 16 MiB limit
    // that the message names.
    std::ofstream(large).close();
    fs::resize_file(large, 17u * 1024 * 1024);
    // A FIFO that no one opens for writing. The CLI must give up with "without a writer" and not
    // wait until the deadline.
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {"/dev/zero", "neither a file nor a pipe"},
        {large.string(), "more than 16 MiB"},
        {(m_dir / "fifo").string(), "without a writer"},
    };
    for (const auto& c : cases) {
        const ChildResult run = cli({"--cookies", c.file, "--out", (m_dir / "out").string(), "-q", home});
        EXPECT_EQ(run.exitCode, 1) << c.file << ": " << run.err;
        // Each refusal must name the file and then give its reason after ": ".
        EXPECT_NE(run.err.find("cannot read the cookies file " + c.file + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    EXPECT_EQ(requestCount(), 0u);
    EXPECT_TRUE(fs::is_empty(m_dir / "out"));
}

// Cookies given through a pipe are read once: when the moved shop is captured
// again and the run goes back to its given cookies, the login is still there.
TEST_F(CliEndToEnd, CookiesFromAPipeOutliveARecapture) {
    const Json& expected = shop("e2e-old-login.tmall.com");
    const std::string cookies = readFile(sessionCookies());
    const fs::path fifo = m_dir / "cookies.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writer waits for the program to open the FIFO, gives the text once and closes.
    std::thread writer([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int fd = -1;
        while (fd < 0 && std::chrono::steady_clock::now() < giveUp) {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0) return;
        (void)::write(fd, cookies.data(), cookies.size());
        ::close(fd);
    });
    // The 90 s deadline is longer than the writer's 60 s retry window, so a writer that gives up
    // cannot leave the child waiting past the deadline.
    const ChildResult run = cli({"--cookies", fifo.string(), "--out", (m_dir / "out").string(), "--json", "-",
                                 expected["home"].get<std::string>()},
                                std::chrono::seconds(90));
    // The thread is joined before the ASSERT, because an ASSERT failure returns from the test, and
    // destroying a joinable std::thread ends the program.
    writer.join();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The moved shop makes the search capture the page again. Its rows can only match if the
    // cookies read once from the pipe are reused for that second capture.
    EXPECT_NE(run.err.find("capturing again"), std::string::npos) << run.err;
    EXPECT_EQ(jsonRows(Json::parse(run.out)), expected["rows"].get<std::vector<std::vector<std::string>>>());
}

TEST_F(CliEndToEnd, HelpDescribesTheInterface) {
    // Help goes to standard output with exit 0 and makes no request.
    const ChildResult run = cli({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Usage: rongfan-cli"), std::string::npos);
    EXPECT_EQ(requestCount(), 0u);
}

}  // namespace
}  // namespace rongfan
