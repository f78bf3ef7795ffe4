// A run stopped in mid-harvest and taken up again from the history, against
// the simulated marketplace: only the items without a recorded row are
// fetched, and the run ends complete with the rows an uninterrupted run has.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <future>
#include <stdlib.h>

#include "capture/CaptureRules.h"
#include "history/HistoryStore.h"
#include "host/Host.h"
#include "run/Resume.h"
#include "run/RunRecorder.h"
#include "run/SearchRun.h"
#include "support/Marketsim.h"
#include "support/RecorderWindow.h"
#include "text/Gbk.h"
#include "text/Text.h"

namespace rongfan {
namespace {

namespace fs = std::filesystem;
using testing::Marketsim;
using testing::RecorderWindow;

// The simulator serves this shop from these arguments, and MarketsimExpected turns the same
// arguments into the expected rows. Items must match items=40.
const std::vector<std::string> ShopArguments = {"--shop", "kind=tmall-async,host=resume.tmall.com,items=40,seed=8"};
constexpr int Items = 40;
// The eleven item pages before it finish, so the resume plan holds 11 finished rows and the second
// run fetches 40 − 11 = 29 item pages.
constexpr int StopAt = 12;  // the item page that hangs until the run is stopped

class ResumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_market = std::make_unique<Marketsim>(ShopArguments);
        ASSERT_TRUE(m_market->Started());
        // These proxy variables are cleared so that only http_proxy, set to the simulator's proxy,
        // decides where requests go.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(name);
        ::setenv("http_proxy", m_market->Proxy().c_str(), 1);
        // The truth is the first shop's rows as UTF-8 strings; run cells are compared with it
        // after GbkToUtf8.
        m_truth = nlohmann::json::parse(testing::MarketsimExpected(ShopArguments))["shops"][0]["rows"];
        std::string pattern = (fs::temp_directory_path() / "rongfan-resume-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why it gets the string's own buffer; it
        // returns nullptr on failure.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        ::unsetenv("http_proxy");
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing during TearDown.
        fs::remove_all(m_folder, ignored);
    }

    RecorderSettings settings() const {
        RecorderSettings s;
        // Both runs use the same path, so the second recorder finds the first run's history there.
        s.databasePath = (m_folder / "history.sqlite3").string();
        return s;
    }

    std::unique_ptr<Marketsim> m_market;
    nlohmann::json m_truth;
    fs::path m_folder;
};

TEST_F(ResumeTest, AStoppedRunResumesToTheRowsOfAnUninterruptedRun) {
    std::int64_t id = 0;
    {
        auto session = std::make_shared<HttpSession>();
        RunServices services;
        services.session = session;
        std::atomic<int> itemPages{0};
        std::promise<void> hanging;
        // The StopAt-th item page signals the test and then waits until the stop. It returns an
        // empty body, so that item never gets a finished row.
        services.fetch = [session, &itemPages, &hanging](std::string_view address, std::stop_token stop) -> Bytes {
            if (ContainsText(address, "item.htm") && ++itemPages == StopAt) {
                hanging.set_value();
                PauseUnlessStopped(std::chrono::hours(1), stop);
                return {};
            }
            return session->FetchBytes(address, stop);
        };
        SearchRun run(std::make_shared<RecorderWindow>(), std::move(services));
        auto recorder = std::make_shared<RunRecorder>(run.SharedState(), settings());
        run.AddObserver(recorder);
        ASSERT_TRUE(run.Launch("resume.tmall.com"));
        // The captured page is fetched through the session directly, not through services.fetch,
        // so it adds nothing to itemPages.
        run.State().SetCapturedPage(NormaliseCapturedPage(BytesToText(session->FetchBytes(run.State().SearchUrl()))));
        run.Walk();
        ASSERT_TRUE(run.HarvestArmed());
        std::future<void> asked = hanging.get_future();
        run.StartHarvest();
        // The stop comes only once the hanging page has been reached, and the wait is bounded by a
        // minute.
        ASSERT_EQ(asked.wait_for(std::chrono::minutes(1)), std::future_status::ready);
        run.Stop();
        ASSERT_TRUE(run.WaitForWorkers(std::chrono::minutes(1)));
        EXPECT_EQ(run.Ending().status, RunStatus::Partial);
        ASSERT_TRUE(recorder->RunId().has_value());
        id = *recorder->RunId();
    }

    auto session = std::make_shared<HttpSession>();
    RunServices services;
    services.session = session;
    std::atomic<int> itemPages{0};
    services.fetch = [session, &itemPages](std::string_view address, std::stop_token stop) {
        if (ContainsText(address, "item.htm")) ++itemPages;
        return session->FetchBytes(address, stop);
    };
    SearchRun run(std::make_shared<RecorderWindow>(), std::move(services));
    auto recorder = std::make_shared<RunRecorder>(run.SharedState(), settings());
    run.AddObserver(recorder);
    // Reopen rebuilds the plan from the history by run id: all 40 item lines and the rows already
    // finished.
    auto plan = recorder->Reopen(id);
    ASSERT_TRUE(plan.ok()) << plan.error().english;
    EXPECT_EQ(plan->lines.size(), static_cast<std::size_t>(Items));
    EXPECT_EQ(plan->finished.size(), static_cast<std::size_t>(StopAt - 1));
    ApplyResumePlan(run, *plan);
    run.Harvest();

    EXPECT_EQ(run.Ending().status, RunStatus::Complete);
    // itemPages counts only this run's item requests. 29 here means no item recorded before the
    // stop was fetched again.
    EXPECT_EQ(itemPages.load(), Items - (StopAt - 1));
    EXPECT_EQ(run.Progress().itemsDone, Items);
    const std::vector<ResultRow> rows = run.Results().Rows();
    ASSERT_EQ(rows.size(), m_truth.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].finished);
        for (std::size_t c = 0; c < rows[i].cells.size(); ++c)
            EXPECT_EQ(GbkToUtf8(rows[i].cells[c]), m_truth[i][c].get<std::string>()) << "row " << i << " cell " << c;
    }

    auto store = history::HistoryStore::Open(settings().databasePath);
    ASSERT_TRUE(store.ok());
    auto runs = (*store)->ListRuns();
    ASSERT_TRUE(runs.ok());
    // The resumed run updates the recorded run in place instead of adding a second one.
    ASSERT_EQ(runs->size(), 1u);  // the same run, not a new one
    EXPECT_EQ(runs->front().id, id);
    EXPECT_EQ(runs->front().status, history::RunStatus::Complete);
    EXPECT_EQ(runs->front().rows, Items);
    auto recorded = (*store)->RunRows(id);
    ASSERT_TRUE(recorded.ok());
    ASSERT_EQ(recorded->size(), m_truth.size());
    // The history holds its cells in UTF-8, so they are compared with the truth directly, up to
    // HistoryCellCount.
    for (std::size_t i = 0; i < recorded->size(); ++i)
        for (std::size_t c = 0; c < history::HistoryCellCount; ++c)
            EXPECT_EQ((*recorded)[i].cells[c], m_truth[i][c].get<std::string>()) << "row " << i << " cell " << c;
}

}  // namespace
}  // namespace rongfan
