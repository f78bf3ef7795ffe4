// Runs that meet the simulated marketplace's walls: every kind on a result
// page, an item page and a service. The run stops at the wall's answer, pauses
// there, is let through the way a person gets through (the slider's control,
// the security form, a new login, waiting), goes on where it stopped and ends
// with the rows of a run that met no wall. Also: a stop at the wall, the
// harvest's cool-down after it, and shops whose pages the run cannot read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "capture/CaptureRules.h"
#include "run/SearchRun.h"
#include "support/Marketsim.h"
#include "support/RecorderWindow.h"
#include "text/Gbk.h"
#include "text/Text.h"

namespace rongfan {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::Marketsim;
using testing::RecorderWindow;

struct WallCase {
    std::string kind;   // marketsim's name of the wall
    std::string place;  // result, item, service
};

// The wall over its own shop: on the second result page, or on an item page
// or a counter request once a dozen requests went through.
std::string trigger(const WallCase& c) {
    std::string on = c.place == "result" ? "on=pageNo=2"
                     : c.place == "item" ? "after=12+on=item.htm"
                                         : "after=12+on=counter3";
    if (c.kind == "rgv587") on += "+for=1";
    return c.kind + ":" + on;
}

std::string hostOf(const WallCase& c) {
    return c.kind + "-" + c.place + ".taobao.com";
}

std::vector<WallCase> wallCases() {
    std::vector<WallCase> cases;
    for (const char* kind : {"login", "slider", "sec", "rgv587"})
        for (const char* place : {"result", "item", "service"})
            cases.push_back({kind, place});
    return cases;
}

std::vector<std::string> shopArguments() {
    std::vector<std::string> arguments;
    int seed = 80;
    for (const WallCase& c : wallCases()) {
        arguments.insert(arguments.end(), {"--shop", "kind=taobao-async,host=" + hostOf(c) + ",items=70,seed=" +
                                                         std::to_string(++seed) + ",wall=" + trigger(c)});
    }
    arguments.insert(arguments.end(),
                     {"--shop",
                      "kind=taobao-async,host=cool.taobao.com,items=130,seed=95,wall=slider:after=8+on=item.htm",
                      "--shop", "kind=tmall-async,host=stop.tmall.com,items=40,seed=96,wall=slider:after=20", "--shop",
                      "kind=taobao-async,host=changed.taobao.com,items=12,seed=97,layout=changed", "--shop",
                      "kind=tmall-async,host=changed-list.tmall.com,items=12,seed=98,layout=changed-listing"});
    return arguments;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of attribute `name` in the tag holding `marker`, entities undone.
std::string attribute(const std::string& page, const std::string& marker, const std::string& name) {
    const std::string tag(SplitPiece(SplitPiece(page, marker, 2), ">", 1));
    return ReplaceText(std::string(SplitPiece(SplitPiece(tag, name + "=\"", 2), "\"", 1)), "&amp;", "&");
}

bool isWallPage(const std::string& url) {
    return ContainsText(url, "/_____tmd_____/") || ContainsText(url, "sec.taobao.com/") ||
           ContainsText(url, "/member/login.jhtml");
}

class WallRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = fs::temp_directory_path() / ("rongfan-wall-run-" + std::to_string(::getpid()));
        fs::create_directories(s_dir);
        std::vector<std::string> arguments = shopArguments();
        arguments.insert(arguments.end(), {"--request-log", (s_dir / "requests.log").string()});
        s_market = new Marketsim(arguments);
        s_truth = Json::parse(testing::MarketsimExpected(shopArguments()));
    }
    static void TearDownTestSuite() {
        delete s_market;
        s_market = nullptr;
        fs::remove_all(s_dir);
    }
    void SetUp() override {
        ASSERT_TRUE(s_market->Started());
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(name);
        ::setenv("http_proxy", s_market->Proxy().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("http_proxy"); }

    static std::vector<ResultCells> truthRows(const std::string& host) {
        std::vector<ResultCells> rows;
        for (const Json& shop : s_truth["shops"]) {
            if (shop["host"] != host) continue;
            for (const Json& row : shop["rows"]) {
                ResultCells cells;
                for (std::size_t c = 0; c < cells.size(); ++c)
                    cells[c] = Utf8ToGbk(row[c].get<std::string>());
                rows.push_back(cells);
            }
        }
        return rows;
    }

    // The request log's lines from `from` on (a count of lines seen before).
    static std::vector<Json> logLines(std::size_t from = 0) {
        std::vector<Json> lines;
        std::istringstream text(readFile(s_dir / "requests.log"));
        std::size_t n = 0;
        for (std::string line; std::getline(text, line);)
            if (n++ >= from && !line.empty()) lines.push_back(Json::parse(line));
        return lines;
    }

    // Captures the run's search page by a direct fetch, as the desktop's browser would.
    static void launch(SearchRun& run, const std::string& host) {
        ASSERT_TRUE(run.Launch("http://" + host));
        const Bytes page = run.Session().FetchBytes(run.State().SearchUrl());
        run.State().SetCapturedPage(NormaliseCapturedPage(BytesToText(page)));
        ASSERT_TRUE(IsCapturedPage(run.State().CapturedPage()));
        run.Captured();
    }

    // What a person does at the wall: the slider's control, the security
    // form, a new login; a refusal is waited out.
    static void pass(SearchRun& run, const RunWall& wall) {
        HttpSession& browser = run.Session();
        if (wall.kind == WallKind::Slider) {
            const FetchResult punish = browser.Fetch(wall.wallAddress);
            const std::string origin = wall.wallAddress.substr(0, wall.wallAddress.find("/_____tmd_____/"));
            EXPECT_EQ(browser.Fetch(origin + attribute(punish.body, "id=\"nc_1_verify\"", "href")).status, 200);
        } else if (wall.kind == WallKind::Security) {
            const FetchResult check = browser.Fetch(wall.wallAddress);
            std::string form = attribute(check.body, "id=\"J_Form\"", "action");
            for (const char* field : {"action", "event_submit_do_unlock", "smApp", "smReturn"})
                form += std::string(form.find('?') == std::string::npos ? "?" : "&") + field + "=" +
                        attribute(check.body, "name=\"" + std::string(field) + "\"", "value");
            EXPECT_EQ(browser.Fetch(form + "&checkcode=ab12").status, 200);
        } else if (wall.kind == WallKind::Login) {
            // The form sent with a user name: the login, and back to the address.
            EXPECT_EQ(browser.Fetch(wall.wallAddress + "&TPL_username=buyer").status, 200);
        }
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (run.ProbeWall() != AnswerKind::Answer && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
    }

    static inline fs::path s_dir;
    static inline Marketsim* s_market = nullptr;
    static inline Json s_truth;
};

// Everything a run tells of its walls.
class WallListener final : public RunObserver {
public:
    void OnWall(const RunWall& wall) override {
        std::lock_guard lock(m_mutex);
        walls.push_back(wall);
    }
    void OnEnded(const RunEnd& end) override {
        std::lock_guard lock(m_mutex);
        ended.push_back(end);
    }
    std::mutex m_mutex;
    std::vector<RunWall> walls;
    std::vector<RunEnd> ended;
};

RunServices quickRefusals() {
    RunServices services;
    services.refusalPauses = {5ms, 20ms};
    return services;
}

void PrintTo(const WallCase& c, std::ostream* out) {
    *out << c.kind << " on " << c.place;
}

class EveryWall : public WallRun, public ::testing::WithParamInterface<WallCase> {};

TEST_P(EveryWall, StopsAtItsAnswerThenGoesOnToTheRowsOfARunWithoutIt) {
    const WallCase c = GetParam();
    const std::string host = hostOf(c);
    auto window = std::make_shared<RecorderWindow>();
    SearchRun run(window, quickRefusals());
    WallListener listener;
    run.AddObserver(&listener);
    const std::size_t logBefore = logLines().size();
    launch(run, host);

    // The desktop's chain: the walk, the harvest when the walk hands over, and
    // the wall passed and gone on from each time the run pauses at one.
    run.Walk();
    bool harvested = false;
    int walls = 0;
    for (int step = 0; step < 6 && !run.Ended(); ++step) {
        if (run.Phase() == RunPhase::Wall) {
            ++walls;
            const std::optional<RunWall> wall = run.Wall();
            ASSERT_TRUE(wall);
            // Nothing was asked after the wall's answer but the wall's own page
            // (and, for refusals, the same address again while they were waited out).
            const std::vector<Json> lines = logLines(logBefore);
            const auto first =
                std::find_if(lines.begin(), lines.end(), [](const Json& l) { return l["wall"] != "none"; });
            ASSERT_NE(first, lines.end());
            for (auto line = first + 1; line != lines.end(); ++line)
                EXPECT_TRUE(isWallPage((*line)["url"]) || (*line)["url"] == (*first)["url"]) << (*line)["url"];
            pass(run, *wall);
            ASSERT_TRUE(run.GoOn());
            ASSERT_TRUE(run.WaitForWorkers(2min));
            continue;
        }
        if (run.HarvestArmed() && !harvested) {
            harvested = true;
            run.Harvest();
        }
    }
    ASSERT_EQ(walls, 1);
    ASSERT_EQ(listener.walls.size(), 1u);
    const RunWall& wall = listener.walls[0];
    const WallKind kinds[] = {WallKind::Login, WallKind::Slider, WallKind::Security, WallKind::Refusal};
    const std::string names[] = {"login", "slider", "sec", "rgv587"};
    EXPECT_EQ(wall.kind, kinds[std::find(std::begin(names), std::end(names), c.kind) - std::begin(names)]);
    EXPECT_TRUE(ContainsText(wall.address, c.place == "result" ? "pageNo=2"
                                           : c.place == "item" ? "item.htm"
                                                               : "counter3"))
        << wall.address;
    if (c.place == "result") {
        EXPECT_EQ(wall.step, RunPhase::Walk);
        EXPECT_FALSE(wall.ListComplete());
    } else {
        EXPECT_EQ(wall.step, RunPhase::Harvest);
        EXPECT_EQ(wall.itemsTotal, 70);
        EXPECT_GT(wall.itemsDone, 0);
        EXPECT_EQ(wall.ItemsRemaining(), 70 - wall.itemsDone);
    }
    EXPECT_EQ(window->statuses.back(), Utf8ToGbk("已完成任务！"));
    ASSERT_EQ(listener.ended.size(), 1u);
    EXPECT_EQ(listener.ended[0].status, RunStatus::Complete);
    EXPECT_EQ(run.Results().CellRows(), truthRows(host));
    for (const ResultRow& row : run.Results().Rows())
        EXPECT_TRUE(row.finished);
}

INSTANTIATE_TEST_SUITE_P(Marketsim, EveryWall, ::testing::ValuesIn(wallCases()),
                         [](const ::testing::TestParamInfo<WallCase>& param) {
                             return param.param.kind + "_on_" + param.param.place;
                         });

// The user ends the run at the wall: it ends partial at once, the finished
// rows as they came, the item the wall interrupted left unfinished.
TEST_F(WallRun, AStopAtTheWallEndsItPartialWithItsFinishedRows) {
    auto window = std::make_shared<RecorderWindow>();
    SearchRun run(window, {});
    WallListener listener;
    run.AddObserver(&listener);
    launch(run, "stop.tmall.com");
    run.Walk();
    ASSERT_TRUE(run.HarvestArmed());
    run.Harvest();
    ASSERT_EQ(run.Phase(), RunPhase::Wall);
    EXPECT_TRUE(listener.ended.empty()) << "paused, not ended";
    run.Stop();
    ASSERT_EQ(listener.ended.size(), 1u);
    EXPECT_EQ(listener.ended[0].status, RunStatus::Partial);
    EXPECT_FALSE(run.GoOn());
    EXPECT_FALSE(window->locked);

    const std::vector<ResultRow> rows = run.Results().Rows();
    const std::vector<ResultCells> truth = truthRows("stop.tmall.com");
    ASSERT_FALSE(rows.empty());
    int finished = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].finished) continue;
        ++finished;
        EXPECT_EQ(rows[i].cells, truth[i]);
    }
    EXPECT_EQ(finished, listener.walls.at(0).itemsDone);
    EXPECT_FALSE(rows.back().finished);
}

// After the wall the harvest pauses twice as long, and is back to its own
// pause a hundred items later.
TEST_F(WallRun, AfterTheWallTheHarvestCoolsDown) {
    auto window = std::make_shared<RecorderWindow>();
    RunServices services;
    std::mutex mutex;
    std::vector<std::pair<int, long long>> pauses;  // items done, pause
    SearchRun* running = nullptr;
    services.sleep = [&](std::chrono::milliseconds pause) {
        std::lock_guard lock(mutex);
        pauses.emplace_back(running->Progress().itemsDone, pause.count());
    };
    SearchRun run(window, std::move(services));
    running = &run;
    launch(run, "cool.taobao.com");
    run.Walk();
    run.Harvest();
    ASSERT_EQ(run.Phase(), RunPhase::Wall);
    const int doneAtWall = run.Wall()->itemsDone;
    std::size_t before = 0;
    {
        std::lock_guard lock(mutex);
        before = pauses.size();
        for (const auto& [done, pause] : pauses)
            EXPECT_EQ(pause, 1) << done;
    }
    pass(run, *run.Wall());
    ASSERT_TRUE(run.GoOn());
    ASSERT_TRUE(run.WaitForWorkers(2min));
    EXPECT_EQ(run.Ending().status, RunStatus::Complete);
    EXPECT_EQ(run.Results().CellRows(), truthRows("cool.taobao.com"));
    std::lock_guard lock(mutex);
    ASSERT_GT(pauses.size(), before);
    EXPECT_EQ(pauses[before].second, 2) << "the first item after the wall";
    int late = 0;
    for (std::size_t i = before; i < pauses.size(); ++i) {
        if (pauses[i].first < doneAtWall + 100) continue;
        ++late;
        EXPECT_EQ(pauses[i].second, 1) << "item " << pauses[i].first;
    }
    EXPECT_GT(late, 0);
}

// Item pages of a later layout: every row would be empty but for its address.
// The run ends failed with the reason and keeps one page; result pages that
// link no item the old way end the walk the same way.
TEST_F(WallRun, PagesOfALayoutTheRunCannotReadEndItFailedWithOnePageKept) {
    const struct {
        const char* host;
        RunPhase endedIn;
        std::string reason;
    } cases[] = {
        {"changed.taobao.com", RunPhase::Harvest, "无法识别商品页面"},
        {"changed-list.tmall.com", RunPhase::Walk, "无法识别店铺的商品列表"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        auto window = std::make_shared<RecorderWindow>();
        RunServices services;
        services.unrecognisedFolder = (s_dir / "unrecognised").string();
        SearchRun run(window, std::move(services));
        launch(run, c.host);
        run.Walk();
        if (c.endedIn == RunPhase::Harvest) {
            ASSERT_TRUE(run.HarvestArmed());
            run.Harvest();
        } else {
            EXPECT_FALSE(run.HarvestArmed());
        }
        ASSERT_TRUE(run.Ended());
        EXPECT_TRUE(run.EndedUnrecognised());
        EXPECT_EQ(run.Ending().status, RunStatus::Failed);
        EXPECT_TRUE(ContainsText(run.Ending().reason, Utf8ToGbk(c.reason))) << GbkToUtf8(run.Ending().reason);
        EXPECT_EQ(window->statuses.back(), run.Ending().reason);
        EXPECT_FALSE(window->locked);
        const std::string kept = run.UnrecognisedPagePath();
        ASSERT_FALSE(kept.empty());
        EXPECT_TRUE(kept.starts_with((s_dir / "unrecognised").string())) << kept;
        EXPECT_GT(fs::file_size(kept), 1000u);
    }
}

}  // namespace
}  // namespace rongfan
