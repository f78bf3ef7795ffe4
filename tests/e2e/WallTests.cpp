// rongfan-cli against the simulated marketplace's walls and the pages it can
// no longer read: a wall ends the run with exit 5, names the wall, the address
// and what remains, and writes only the rows finished before it; refusals
// that end are waited out; a login page at the search page is asked for once;
// a shop that does not exist, or whose pages changed, says so and writes
// nothing. One simulator serves every shop.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/ChildProcess.h"
#include "support/Marketsim.h"

namespace rongfan::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::vector<std::string> Shops = {
    "kind=taobao-async,host=login-wall.taobao.com,items=40,seed=61,wall=login:after=25+on=item.htm",
    "kind=taobao-async,host=slider-wall.taobao.com,items=40,seed=62,wall=slider:after=25+on=item.htm",
    // The same wall with every item page 50 ms on its way, so that how many
    // requests go out after it depends on the run and not on how fast a busy
    // machine lets the program read the wall's answer.
    "kind=taobao-async,host=paced-wall.taobao.com,items=40,seed=62,wall=slider:after=25+on=item.htm,latency=50,"
    "fault_on=item.htm",
    "kind=tmall-async,host=sec-wall.tmall.com,items=40,seed=63,wall=sec:after=25+on=item.htm",
    "kind=taobao-async,host=refusal-wall.taobao.com,items=40,seed=64,wall=rgv587:after=25+on=item.htm+for=600",
    "kind=tmall-async,host=list-wall.tmall.com,items=70,seed=65,wall=slider:on=pageNo=2",
    "kind=taobao-async,host=busy.taobao.com,items=20,seed=66,wall=rgv587:on=detailskip+for=2",
    "kind=taobao-async,host=login-only.taobao.com,items=10,seed=67,login=1",
    "kind=taobao-async,host=changed.taobao.com,items=12,seed=68,layout=changed",
    "kind=tmall-async,host=changed-list.tmall.com,items=12,seed=69,layout=changed-listing",
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> marketArguments() {
    std::vector<std::string> arguments;
    for (const std::string& shop : Shops)
        arguments.insert(arguments.end(), {"--shop", shop});
    return arguments;
}

class CliWalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = fs::temp_directory_path() / ("rongfan-cli-walls-" + std::to_string(::getpid()));
        fs::create_directories(s_dir);
        std::vector<std::string> arguments = marketArguments();
        arguments.insert(arguments.end(), {"--lifetime", "900", "--request-log", (s_dir / "requests.log").string()});
        s_market = new Marketsim(arguments);
        s_truth = Json::parse(MarketsimExpected(marketArguments()));
    }
    static void TearDownTestSuite() {
        delete s_market;
        s_market = nullptr;
        fs::remove_all(s_dir);
    }
    void SetUp() override {
        ASSERT_TRUE(s_market->Started());
        m_dir = s_dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_dir / "out");
        fs::create_directories(m_dir / "data");
    }

    // The CLI on `arguments`, its data folder in the test's own folder; the
    // program with hooks waits out refusals for milliseconds.
    ChildResult cli(std::vector<std::string> arguments, bool hooks = false, const Marketsim* market = nullptr) {
        arguments.insert(arguments.begin(), hooks ? RONGFAN_CLI_HOOKS : RONGFAN_CLI);
        return RunChild(arguments, {{"http_proxy", (market ? market : s_market)->Proxy()},
                                    {"HTTP_PROXY", ""},
                                    {"no_proxy", ""},
                                    {"NO_PROXY", ""},
                                    {"https_proxy", ""},
                                    {"all_proxy", ""},
                                    {"XDG_DATA_HOME", (m_dir / "data").string()},
                                    {"RONGFAN_REFUSAL_PAUSES_MS", hooks ? "5,20" : ""}});
    }
    // One worker unless told: the tests follow the requests in their order.
    std::vector<std::string> outputs(const std::string& host, int jobs = 1) {
        return {"--out", (m_dir / "out").string(),      "--json",         (m_dir / "rows.json").string(),
                "--csv", (m_dir / "rows.csv").string(), "--jobs",         std::to_string(jobs),
                "http://" + host};
    }

    static const Json& shop(const std::string& host) {
        for (const Json& s : s_truth["shops"])
            if (s["host"] == host) return s;
        static const Json none;
        ADD_FAILURE() << "no shop " << host;
        return none;
    }
    // The request log's lines about `host`'s own pages and items, from the first
    // that held `text` on.
    static std::vector<Json> requests() {
        std::vector<Json> lines;
        std::istringstream text(readFile(s_dir / "requests.log"));
        for (std::string line; std::getline(text, line);)
            if (!line.empty()) lines.push_back(Json::parse(line));
        return lines;
    }

    static inline fs::path s_dir;
    static inline Marketsim* s_market = nullptr;
    static inline Json s_truth;
    fs::path m_dir;
};

std::vector<std::vector<std::string>> jsonRows(const std::string& text) {
    static const char* const keys[] = {"index",      "title",   "price", "collections", "deals30",
                                       "received30", "reviews", "url",   "picture"};
    std::vector<std::vector<std::string>> rows;
    for (const Json& object : Json::parse(text)) {
        std::vector<std::string> row;
        for (const char* key : keys)
            row.push_back(object.at(key).get<std::string>());
        rows.push_back(std::move(row));
    }
    return rows;
}

bool isWallPage(const std::string& url) {
    return url.find("/_____tmd_____/") != std::string::npos || url.find("sec.taobao.com/") != std::string::npos ||
           url.find("/member/login.jhtml") != std::string::npos;
}

TEST_F(CliWalls, AWallOnAnItemPageEndsTheRunWithTheRowsFinishedBeforeIt) {
    const struct {
        const char* host;
        const char* says;
        bool hooks;  // refusals waited out for milliseconds
    } cases[] = {
        {"login-wall.taobao.com", "login wall", false},
        {"slider-wall.taobao.com", "slider verification", false},
        {"sec-wall.tmall.com", "security check", false},
        {"refusal-wall.taobao.com", "refusal (RGV587_ERROR)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        fs::remove_all(m_dir / "out");
        fs::create_directories(m_dir / "out");
        const std::size_t before = requests().size();
        const ChildResult run = cli(outputs(c.host), c.hooks);
        ASSERT_EQ(run.exitCode, 5) << run.err;
        const std::vector<std::vector<std::string>> truth = shop(c.host)["rows"];
        const std::vector<std::vector<std::string>> written = jsonRows(readFile(m_dir / "rows.json"));
        ASSERT_FALSE(written.empty());
        ASSERT_LT(written.size(), truth.size());
        EXPECT_EQ(written, std::vector<std::vector<std::string>>(
                               truth.begin(), truth.begin() + static_cast<std::ptrdiff_t>(written.size())));
        const std::string remain =
            std::to_string(truth.size() - written.size()) + " of " + std::to_string(truth.size()) + " items remain";
        EXPECT_NE(run.err.find(std::string("blocked: the marketplace put up a ") + c.says + " at http://"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("item.htm?id="), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(remain), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the list is incomplete: " + std::to_string(written.size()) + " items were written"),
                  std::string::npos)
            << run.err;

        // The report and the CSV hold the same rows.
        std::vector<fs::path> reports;
        for (const auto& entry : fs::directory_iterator(m_dir / "out"))
            reports.push_back(entry.path());
        ASSERT_EQ(reports.size(), 1u);
        const std::string page = readFile(reports[0]);
        std::size_t reportRows = 0;
        for (std::size_t at = page.find("<tr><td>"); at != std::string::npos; at = page.find("<tr><td>", at + 1))
            ++reportRows;
        EXPECT_EQ(reportRows, written.size());
        const std::string csv = readFile(m_dir / "rows.csv");
        EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), written.size() + 1);

        // Nothing was asked after the wall's answer but the wall's own page, the
        // same address while refusals were waited out, and the home page the
        // report is named from.
        const std::vector<Json> lines = requests();
        auto first = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                                  [](const Json& l) { return l["wall"] != "none"; });
        ASSERT_NE(first, lines.end());
        for (auto line = first + 1; line != lines.end(); ++line) {
            const std::string url = (*line)["url"];
            EXPECT_TRUE(isWallPage(url) || url == (*first)["url"] || url == "http://" + std::string(c.host) + "/")
                << url;
        }
    }
}

// With four workers the wall still ends the run at once: the rows written are
// whole rows of the shop, each in its item's place, and after the wall's answer
// only a few requests of the other workers went out (the log has the wall when
// its answer leaves; until the CLI has read it, each other worker may finish a
// request and send its next one), not the rest of the shop. Item pages take
// 50 ms here: on a loaded machine the answers came faster than the program got
// round to reading the wall, and a worker could send a third request.
TEST_F(CliWalls, AWallMetByOneOfSeveralWorkersStopsThemAll) {
    constexpr int Jobs = 4;
    const std::size_t before = requests().size();
    const ChildResult run = cli(outputs("paced-wall.taobao.com", Jobs));
    ASSERT_EQ(run.exitCode, 5) << run.err;
    const std::vector<std::vector<std::string>> truth = shop("paced-wall.taobao.com")["rows"];
    const std::vector<std::vector<std::string>> written = jsonRows(readFile(m_dir / "rows.json"));
    ASSERT_FALSE(written.empty());
    ASSERT_LT(written.size(), truth.size());
    for (const std::vector<std::string>& row : written) {
        const std::size_t number = std::stoul(row.at(0));
        ASSERT_GE(number, 1u);
        ASSERT_LE(number, truth.size());
        EXPECT_EQ(row, truth[number - 1]);
    }
    const std::vector<Json> lines = requests();
    auto first = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                              [](const Json& l) { return l["wall"] != "none"; });
    ASSERT_NE(first, lines.end());
    std::size_t others = 0;
    for (auto line = first + 1; line != lines.end(); ++line) {
        const std::string url = (*line)["url"];
        if (!isWallPage(url) && url != (*first)["url"] && url != "http://paced-wall.taobao.com/") ++others;
    }
    EXPECT_LE(others, static_cast<std::size_t>(2 * (Jobs - 1)));
}

// Blocked, then resumed once the wall is down: the resume asks for none of
// the items the first run wrote, and ends with every row of the shop.
TEST_F(CliWalls, ABlockedRunIsResumedToEveryRowOnceTheWallIsDown) {
    const std::vector<std::string> shopArguments = {
        "--shop", "kind=taobao-async,host=pass-later.taobao.com,items=30,seed=72,wall=slider:after=20+on=item.htm"};
    std::vector<std::string> arguments = shopArguments;
    arguments.insert(arguments.end(), {"--auto-pass", "1", "--request-log", (m_dir / "requests.log").string()});
    Marketsim passing(arguments);
    ASSERT_TRUE(passing.Started());
    const std::vector<std::vector<std::string>> truth =
        Json::parse(MarketsimExpected(shopArguments))["shops"][0]["rows"];

    const ChildResult blocked = cli(outputs("pass-later.taobao.com"), false, &passing);
    ASSERT_EQ(blocked.exitCode, 5) << blocked.err;
    const std::vector<std::vector<std::string>> first = jsonRows(readFile(m_dir / "rows.json"));
    ASSERT_FALSE(first.empty());
    ASSERT_LT(first.size(), truth.size());
    const std::size_t logged = readFile(m_dir / "requests.log").size();

    // The wall comes down a second after it went up; until then a resume meets it again.
    ChildResult resumed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        resumed = cli({"resume", "--out", (m_dir / "out").string(), "--json", (m_dir / "resumed.json").string()}, false,
                      &passing);
    } while (resumed.exitCode == 5 && std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(jsonRows(readFile(m_dir / "resumed.json")), truth);
    const std::string log = readFile(m_dir / "requests.log");
    for (const std::vector<std::string>& row : first) {
        const std::string asked = "item.htm?id=" + row.at(7).substr(row.at(7).find("id=") + 3) + "\"";
        ASSERT_NE(log.substr(0, logged).find(asked), std::string::npos) << asked;
        EXPECT_EQ(log.find(asked, logged), std::string::npos) << "asked again: " << asked;
    }
}

// A wall during the walk: no item was finished, so nothing is written, and the
// message says the list was not complete.
TEST_F(CliWalls, AWallOnAResultPageEndsTheRunBeforeTheHarvest) {
    const ChildResult run = cli(outputs("list-wall.tmall.com"));
    EXPECT_EQ(run.exitCode, 5) << run.err;
    EXPECT_NE(run.err.find("slider verification at http://list-wall.tmall.com/"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("pageNo=2"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("before the item list was complete (60 items found so far)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(m_dir / "out"));
    EXPECT_FALSE(fs::exists(m_dir / "rows.json"));
}

// Refusals that last a few seconds are waited out: no wall, every row.
TEST_F(CliWalls, RefusalsThatEndAreWaitedOut) {
    const ChildResult run = cli(outputs("busy.taobao.com"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(jsonRows(readFile(m_dir / "rows.json")),
              shop("busy.taobao.com")["rows"].get<std::vector<std::vector<std::string>>>());
    EXPECT_EQ(run.err.find("blocked"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    int refused = 0;
    for (const Json& line : requests())
        if (line["wall"] == "rgv587") ++refused;
    EXPECT_GE(refused, 2);
}

// The search page of a shop that needs a login leads to the login page: one
// request, exit 3, and the way out. One that fails is asked for again.
TEST_F(CliWalls, TheSearchPageIsAskedForAgainOnlyWhenItFailed) {
    auto searches = [](const std::string& host) {
        int n = 0;
        for (const Json& line : requests())
            if (line["url"].get<std::string>().starts_with("http://" + host + "/search.htm")) ++n;
        return n;
    };
    const ChildResult login = cli(outputs("login-only.taobao.com"));
    EXPECT_EQ(login.exitCode, 3) << login.err;
    EXPECT_NE(login.err.find("leads to the login page"), std::string::npos) << login.err;
    EXPECT_NE(login.err.find("--cookies"), std::string::npos) << login.err;
    EXPECT_EQ(searches("login-only.taobao.com"), 1);

    Marketsim dropping({"--shop", "kind=taobao-async,host=dropping.taobao.com,items=10,seed=70", "--drop", "1",
                        "--fault-on", "/search.htm", "--request-log", (m_dir / "dropping.log").string()});
    ASSERT_TRUE(dropping.Started());
    const ChildResult dropped = cli(outputs("dropping.taobao.com"), false, &dropping);
    EXPECT_EQ(dropped.exitCode, 3) << dropped.err;
    EXPECT_NE(dropped.err.find("did not answer (3 attempts)"), std::string::npos) << dropped.err;
    EXPECT_TRUE(fs::is_empty(m_dir / "out"));
}

// A shop that does not exist, answered with the no-shop page or with 404.
TEST_F(CliWalls, AShopThatDoesNotExistSaysSo) {
    Marketsim answering404(
        {"--shop", "kind=taobao-async,host=some.taobao.com,items=10,seed=71", "--unknown-shop", "404"});
    ASSERT_TRUE(answering404.Started());
    for (const Marketsim* market :
         {static_cast<const Marketsim*>(s_market), static_cast<const Marketsim*>(&answering404)}) {
        const ChildResult run = cli(outputs("nosuch.taobao.com"), false, market);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find("no such shop"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("check the address http://nosuch.taobao.com"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("log in"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(fs::is_empty(m_dir / "out"));
}

// Pages of a layout the program cannot read: exit 4, the reason, no output,
// and one such page kept in the data folder.
TEST_F(CliWalls, PagesOfAnUnknownLayoutAreNotPresentedAsData) {
    const struct {
        const char* host;
        const char* says;
        const char* kept;
    } cases[] = {
        {"changed.taobao.com", "of the first 12 item pages lack what this program reads", "item.taobao.com-"},
        {"changed-list.tmall.com", "result pages list no item this program can read", "changed-list.tmall.com-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        fs::remove_all(m_dir / "data");
        const ChildResult run = cli(outputs(c.host));
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("the marketplace's page layout was not recognised"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(m_dir / "out"));
        EXPECT_FALSE(fs::exists(m_dir / "rows.json"));
        const fs::path folder = m_dir / "data" / "rongfan" / "unrecognised";
        ASSERT_TRUE(fs::is_directory(folder));
        std::vector<std::string> kept;
        for (const auto& entry : fs::directory_iterator(folder))
            kept.push_back(entry.path().filename().string());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept[0].starts_with(c.kept)) << kept[0];
        EXPECT_NE(run.err.find((folder / kept[0]).string()), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace rongfan::testing
