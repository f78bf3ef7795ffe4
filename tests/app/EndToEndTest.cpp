// The whole search in the real program against the simulated marketplace: type
// a shop address, click, log in inside the login window as a person would, and
// wait for the walker and the harvester. The rows must equal the simulator's
// truth, which proves the browser's login reached every fetch of the engine.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "AppTestSupport.h"
#include "app/AppSettings.h"
#include "app/DesktopServices.h"
#include "app/LoginBrowserWindow.h"
#include "app/MainWindow.h"
#include "app/QtGbk.h"
#include "app/ResultModel.h"
#include "app/StatusBar.h"
#include "app/TotalsLine.h"
#include "app/WallWindow.h"
#include "app/WebBrowserPage.h"
#include "history/HistoryStore.h"
#include "run/RunRecorder.h"
#include "support/Marketsim.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

// The demo shops, a shop whose item pages meet the slider after a while, and
// a hostile one whose name and titles need escaping.
const std::vector<std::string> DemoArguments = {
    "--demo", "--lifetime", "900", "--shop",
    "kind=taobao-async,host=walled.taobao.com,items=40,seed=77,wall=slider:after=30+on=item.htm", "--shop",
    "kind=taobao-async,host=slow-hostile.taobao.com,items=80,login=1,hostile=1,latency=25"};

// One marketplace for the whole run, started before any browser object exists
// so the browser's proxy can point at it.
class MarketEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        sim = std::make_unique<testing::Marketsim>(DemoArguments);
        ASSERT_GT(sim->Port(), 0) << "marketsim did not start";
        ::setenv("http_proxy", sim->Proxy().c_str(), 1);
        ::unsetenv("no_proxy");
        ASSERT_TRUE(ApplyProxyFromEnvironment());
        InstallDesktopHooks();
        session = std::make_shared<HttpSession>();
        cookies =
            std::make_unique<CookieBridge>(QWebEngineProfile::defaultProfile()->cookieStore(), session->Cookies());
        expected = nlohmann::json::parse(testing::MarketsimExpected(DemoArguments));
    }
    void TearDown() override {
        cookies.reset();
        sim.reset();
    }
    std::unique_ptr<testing::Marketsim> sim;
    // The login of every window of the run, kept in step with the browser's.
    std::shared_ptr<HttpSession> session;
    std::unique_ptr<CookieBridge> cookies;
    nlohmann::json expected;
};
MarketEnvironment* const Market =
    static_cast<MarketEnvironment*>(::testing::AddGlobalTestEnvironment(new MarketEnvironment));

const nlohmann::json* ShopTruth(const std::string& host) {
    for (const auto& shop : Market->expected["shops"])
        if (shop["host"] == host) return &shop;
    return nullptr;
}

struct DesktopSearch {
    // `settings`: a settings file of the test's own; the user's by default.
    explicit DesktopSearch(std::shared_ptr<AppSettings> settings = nullptr)
        : window(Market->session, nullptr, std::move(settings)) {
        window.SetHistoryFile(HistoryFile());
        window.SetBrowserFactory([this] {
            auto* page = new WebBrowserPage;
            pages.push_back(page);
            return page;
        });
        window.show();
    }

    void Search(const std::string& typed) {
        window.findChild<QLineEdit*>(QStringLiteral("ShopUrlEdit"))->setText(QString::fromStdString(typed));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("SearchButton")), Qt::LeftButton);
    }

    // Logs in on every login form a login window shows, and runs until the
    // controls are idle with the finishing status and `rows` rows listed.
    bool RunUntilDone(std::size_t rows, int seconds) {
        return RunUntil(
            [this, rows] {
                return !window.IsSearching() && window.Results()->StoredRowCount() == static_cast<int>(rows) &&
                       FromGbk(window.Status()) == QStringLiteral("已完成任务！") && !window.LoginWindow();
            },
            seconds);
    }

    // Logs in on every login form a login window shows, and runs until `done`.
    bool RunUntil(const std::function<bool()>& done, int seconds) {
        const std::string loginHost = Market->expected["login_host"];
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000LL) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            LoginBrowserWindow* login = window.LoginWindow();
            if (login && login->isVisible() && !pages.empty() && pages.back()) {
                QWebEngineView* view = pages.back()->WebView();
                if (view->url().host().toStdString() == loginHost && !view->page()->isLoading()) {
                    sawLoginPage = true;
                    const QString fill =
                        QStringLiteral("(function(){var f=document.getElementById('J_Form');"
                                       "if(!f||f.dataset.sent)return false;f.dataset.sent='1';"
                                       "document.getElementById('TPL_username_1').value='demo-buyer';"
                                       "document.getElementById('TPL_password_1').value='demo-password';"
                                       "document.getElementById('J_SubmitStatic').click();return true;})()");
                    view->page()->runJavaScript(fill, [this](const QVariant& sent) {
                        if (sent.toBool()) ++logins;
                    });
                }
            }
            if (done()) return true;
        }
        return false;
    }

    std::string HistoryFile() const { return history.filePath(QStringLiteral("history.sqlite3")).toStdString(); }

    QTemporaryDir history;
    MainWindow window;
    std::vector<QPointer<WebBrowserPage>> pages;
    bool sawLoginPage = false;
    int logins = 0;
};

class WholeSearch : public ::testing::TestWithParam<const char*> {};

TEST_P(WholeSearch, LoginInTheBrowserThenEveryRowOfTheShop) {
    const std::string host = GetParam();
    const nlohmann::json* truth = ShopTruth(host);
    ASSERT_NE(truth, nullptr) << host;
    const auto& rows = (*truth)["rows"];
    ASSERT_GT(rows.size(), 0u);

    DesktopSearch run;
    run.Search("  " + host + "/index.htm ");
    EXPECT_EQ(FromGbk(run.window.ShopAddress()), QString::fromStdString("http://" + host));
    ASSERT_TRUE(run.RunUntilDone(rows.size(), 240))
        << host << ": rows " << run.window.Results()->StoredRowCount() << " of " << rows.size() << ", status "
        << GbkToUtf8(run.window.Status()) << ", searching " << run.window.IsSearching();
    EXPECT_TRUE(run.sawLoginPage) << "the login window opened on the marketplace's login page";
    EXPECT_GE(run.logins, 1);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < 9; ++c)
            ASSERT_EQ(GbkToUtf8(run.window.Results()->Cell(static_cast<int>(r), static_cast<int>(c))),
                      rows[r][c].get<std::string>())
                << host << " row " << r << " column " << c;
    // The search is in the history, whole, in the cells the list shows.
    const std::shared_ptr<RunRecorder> recorder = run.window.RecorderOf(*run.window.CurrentRun());
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(recorder->RunId().has_value());
    auto store = history::HistoryStore::Open(run.HistoryFile());
    ASSERT_TRUE(store.ok());
    const auto status = [&] {
        auto found = (*store)->FindRun(*recorder->RunId());
        return found.ok() ? found->status : history::RunStatus::Failed;
    };
    QTRY_COMPARE_WITH_TIMEOUT(status(), history::RunStatus::Complete, 60000);
    auto recorded = (*store)->RunRows(*recorder->RunId());
    ASSERT_TRUE(recorded.ok());
    ASSERT_EQ(recorded->size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < 9; ++c)
            EXPECT_EQ((*recorded)[r].cells[c], rows[r][c].get<std::string>()) << host << " row " << r;

    // Idle again, as at start-up, with the finishing status.
    EXPECT_EQ(run.window.findChild<QPushButton*>(QStringLiteral("SearchButton"))->text(), QStringLiteral("淘一下"));
    EXPECT_TRUE(run.window.findChild<QLineEdit*>(QStringLiteral("ShopUrlEdit"))->isEnabled());
    EXPECT_FALSE(run.window.findChild<QWidget*>(QStringLiteral("BusyPicture"))->isVisible());

    // The totals line catches up with the whole list (it follows the list a
    // moment later, not with every cell).
    const auto* totals = run.window.findChild<TotalsLine*>();
    ASSERT_NE(totals, nullptr);
    const QString everyRow = QStringLiteral("共 %1 件").arg(rows.size());
    QElapsedTimer waited;
    waited.start();
    while (!totals->text().startsWith(everyRow) && waited.elapsed() < 10000)
        QTest::qWait(50);
    EXPECT_TRUE(totals->text().startsWith(everyRow)) << totals->text().toStdString();

    // For reviewers: the window after a finished search.
    run.window.Results()->Refresh();
    QCoreApplication::processEvents();
    std::string name = host;
    for (char& ch : name)
        if (ch == '.') ch = '-';
    const QString folder = QStringLiteral(RONGFAN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(
        run.window.grab().save(folder + QStringLiteral("/after-search-%1.png").arg(QString::fromStdString(name))));
}

// The report saved while the real harvester still fills the list: nothing
// breaks, the page holds the rows that were there, and the search goes on.
TEST(WholeSearchSave, SavingDuringTheHarvestWritesTheRowsThatExisted) {
    const nlohmann::json* truth = ShopTruth("demo-async.taobao.com");
    ASSERT_NE(truth, nullptr);
    const auto& rows = (*truth)["rows"];
    QTemporaryDir folder;
    DesktopSearch run;
    run.window.SetReportFolder(folder.path().toStdString(), false);
    auto* save = run.window.findChild<QPushButton*>(QStringLiteral("SavePageButton"));
    run.Search("demo-async.taobao.com");
    int rowsAtClick = -1;
    std::vector<int> finishedAtClick;
    QObject::connect(run.window.Results(), &QAbstractItemModel::rowsInserted, [&] {
        if (rowsAtClick < 0 && run.window.Results()->StoredRowCount() >= 10 && run.window.IsSearching()) {
            rowsAtClick = run.window.Results()->StoredRowCount();
            const std::vector<ResultRow> table = run.window.CurrentRun()->Results().Rows();
            for (std::size_t r = 0; r < table.size(); ++r)
                if (table[r].finished) finishedAtClick.push_back(static_cast<int>(r));
            QTest::mouseClick(save, Qt::LeftButton);
        }
    });
    ASSERT_TRUE(run.RunUntilDone(rows.size(), 240));
    ASSERT_GT(rowsAtClick, 0) << "the harvest was over before the click";
    QElapsedTimer clock;
    clock.start();
    while (!save->isEnabled() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(save->isEnabled());

    const QStringList reports = QDir(folder.path()).entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile file(folder.filePath(reports[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray page = file.readAll();
    const std::string text(page.constData(), static_cast<std::size_t>(page.size()));
    // Named after the shop, as the simulator says the report should be.
    EXPECT_EQ(reports[0].toStdString(), (*truth)["report_title"].get<std::string>() + ".html");
    // The rows finished at the click are there, with their addresses (a row
    // still under way, one per worker, gets its address last).
    ASSERT_FALSE(finishedAtClick.empty());
    for (const int r : finishedAtClick)
        EXPECT_NE(text.find("href=\"" + rows[static_cast<std::size_t>(r)][7].get<std::string>() + "\""),
                  std::string::npos)
            << "row " << r;
    // The search itself went on to the end.
    EXPECT_EQ(run.window.Results()->StoredRowCount(), static_cast<int>(rows.size()));
}

// The watch list against the marketplace: two shops searched in turn, the
// login made in the first shop's login window serving the second, every row
// of each in its own report and recorded complete.
TEST(WholeWatchList, TwoShopsInTurnOneLoginEveryRowSaved) {
    const char* const hosts[] = {"demo-async.taobao.com", "slow-hostile.taobao.com"};
    QTemporaryDir folder;
    auto settings = std::make_shared<AppSettings>(folder.filePath(QStringLiteral("rongfan.conf")));
    settings->SetWatchedShops({QString::fromLatin1(hosts[0]), QString::fromLatin1(hosts[1])});
    DesktopSearch run(settings);
    const QString reports = folder.filePath(QStringLiteral("reports"));
    run.window.SetReportFolder(reports.toStdString(), false);
    run.window.SetWatchPause(std::chrono::milliseconds(200));
    testing::MessageCatcher messages;
    ASSERT_TRUE(run.window.RunWatchList());
    ASSERT_TRUE(run.RunUntil([&] { return !run.window.WatchListRunning(); }, 480))
        << run.window.WatchOutcomes().join(QLatin1Char('|')).toStdString();
    // The hostile shop's own page calls alert() in the login browser (answered
    // here); the window itself asks nothing while the list runs.
    for (const auto& shown : messages.shown)
        if (!shown.title.startsWith(QStringLiteral("JavaScript"), Qt::CaseInsensitive))
            ADD_FAILURE() << "a box interrupted the watch list: " << shown.title.toStdString() << ": "
                          << shown.text.toStdString();
    EXPECT_EQ(run.logins, 1) << "the second shop is searched with the first one's login";

    const QStringList outcomes = run.window.WatchOutcomes();
    ASSERT_EQ(outcomes.size(), 2);
    for (std::size_t i = 0; i < 2; ++i) {
        const nlohmann::json* truth = ShopTruth(hosts[i]);
        ASSERT_NE(truth, nullptr) << hosts[i];
        const int rows = static_cast<int>((*truth)["rows"].size());
        EXPECT_EQ(outcomes[static_cast<int>(i)],
                  QStringLiteral("%1：完整，%2 件").arg(QString::fromLatin1(hosts[i])).arg(rows));
    }
    // One report a shop (the hostile shop's file name is made safe, so only the first is named here).
    const QStringList written = QDir(reports).entryList({QStringLiteral("*.html")}, QDir::Files);
    EXPECT_EQ(written.size(), 2) << written.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(written.contains(QString::fromStdString((*ShopTruth(hosts[0]))["report_title"].get<std::string>() +
                                                        ".html")))
        << written.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(FromGbk(run.window.Status()), QStringLiteral("关注的 2 家店铺已依次分析"));
}

INSTANTIATE_TEST_SUITE_P(DemoShops, WholeSearch,
                         ::testing::Values("demo-async.taobao.com", "demo.tmall.com", "demo-old.tmall.com"),
                         [](const auto& param) {
                             std::string name = param.param;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The slider met in the middle of the harvest, passed the way a person passes
// it: in the window that opens on it, through the page's own control. The run
// goes on where it stopped and ends with every row of the shop.
TEST(WholeSearchWall, ASliderPassedInTheBrowserLetsTheRunFinishWithEveryRow) {
    const nlohmann::json* truth = ShopTruth("walled.taobao.com");
    ASSERT_NE(truth, nullptr);
    const auto& rows = (*truth)["rows"];
    DesktopSearch run;
    run.Search("walled.taobao.com");

    QElapsedTimer clock;
    clock.start();
    bool slid = false;
    bool asked = false;  // a click is on its way to the page
    while (!slid && clock.elapsed() < 240000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        WallWindow* wall = run.window.WallHandOff();
        if (!wall || asked) continue;
        auto* page = qobject_cast<WebBrowserPage*>(wall->Page());
        ASSERT_NE(page, nullptr);
        QWebEngineView* view = page->WebView();
        if (!view->url().path().contains(QStringLiteral("/_____tmd_____/punish")) || view->page()->isLoading())
            continue;
        EXPECT_TRUE(wall->isVisible());
        EXPECT_EQ(wall->windowTitle(), QStringLiteral("请完成验证后继续"));
        EXPECT_TRUE(run.window.IsSearching());
        const QString status = run.window.findChild<StatusBar*>()->Text(0);
        EXPECT_TRUE(status.contains(QStringLiteral("搜索已暂停：还有"))) << status.toStdString();
        EXPECT_LT(run.window.Results()->StoredRowCount(), static_cast<int>(rows.size()));
        // The person drags the knob to the end; the page's script then follows
        // the control's link. A page that has not shown the slider yet is asked again.
        asked = true;
        view->page()->runJavaScript(
            QStringLiteral("(function(){var a=document.getElementById('nc_1_verify');if(!a)return false;"
                           "a.click();return true;})()"),
            [&](const QVariant& clicked) {
                slid = clicked.toBool();
                asked = false;
            });
    }
    ASSERT_TRUE(slid) << "no slider was handed over; status " << GbkToUtf8(run.window.Status());
    ASSERT_TRUE(run.RunUntilDone(rows.size(), 240)) << "rows " << run.window.Results()->StoredRowCount() << " of "
                                                    << rows.size() << ", status " << GbkToUtf8(run.window.Status());
    EXPECT_EQ(run.window.WallHandOff(), nullptr);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < 9; ++c)
            ASSERT_EQ(GbkToUtf8(run.window.Results()->Cell(static_cast<int>(r), static_cast<int>(c))),
                      rows[r][c].get<std::string>())
                << "row " << r << " column " << c;
}

// A shop that does not exist: the browser shows the marketplace's no-shop
// page, and the search ends there with the reason instead of polling for ever.
TEST(WholeSearchMissingShop, TheSearchEndsWithTheReason) {
    DesktopSearch run;
    testing::MessageCatcher messages;
    run.Search("nosuch.taobao.com");
    QElapsedTimer clock;
    clock.start();
    while (run.window.IsSearching() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(run.window.IsSearching()) << GbkToUtf8(run.window.Status());
    EXPECT_EQ(run.window.findChild<StatusBar*>()->Text(0), QStringLiteral("店铺不存在，请检查店铺首页网址！"));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("店铺不存在，请检查店铺首页网址！"));
    EXPECT_EQ(run.window.CurrentRun()->Ending().status, RunStatus::Failed);
}

}  // namespace
}  // namespace rongfan
