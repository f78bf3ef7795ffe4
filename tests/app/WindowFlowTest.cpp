// What the window does around a search: its progress and the stop button, the
// question before closing, where "保存页面" writes and what it says, the
// question before a fuller report is replaced, the settings, Enter and the
// shops searched before, and Qt's own texts in Chinese.
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/AppSettings.h"
#include "app/LoginBrowserWindow.h"
#include "app/MainWindow.h"
#include "app/ProgressClock.h"
#include "app/ProgressPanel.h"
#include "app/QtGbk.h"
#include "app/ResultList.h"
#include "app/SettingsDialog.h"
#include "app/StepTimer.h"
#include "app/Translations.h"
#include "app/UserFolders.h"
#include "host/Host.h"
#include "run/SearchRun.h"

namespace rongfan {
namespace {

using testing::Gbk;
using namespace std::chrono_literals;

// Waits on the event loop until `done` or a generous deadline.
template <typename Done> bool WaitFor(Done done, int seconds = 60) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000LL) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct FlowHarness {
    FlowHarness()
        : settings(std::make_shared<AppSettings>(folder.filePath(QStringLiteral("rongfan.conf")))),
          window(nullptr, nullptr, settings) {
        window.SetFetch(testing::NoAnswer);
        window.SetClearBrowserCache([this](CacheMode mode) { cleared.push_back(mode); });
        window.SetBrowserFactory([] { return new testing::FakeBrowserPage; });
        SetOpenWithShellHook([this](const std::string& path) { openedFolders.push_back(path); });
        window.show();
    }
    ~FlowHarness() { SetOpenWithShellHook(nullptr); }
    QPushButton* Button(const char* name) { return window.findChild<QPushButton*>(QString::fromLatin1(name)); }
    QString Status() { return FromGbk(window.Status()); }

    QTemporaryDir folder;
    std::shared_ptr<AppSettings> settings;
    MainWindow window;
    std::vector<CacheMode> cleared;
    std::vector<std::string> openedFolders;
};

// The harvest of `items` Taobao items over a network that answers nothing,
// a little slowly: every row appears with its number and address, and the
// harvest takes long enough to be stopped on the way.
std::shared_ptr<SearchRun> StartSlowHarvest(MainWindow& window, int items) {
    window.SetFetch([](std::string_view, std::stop_token stop) {
        PauseUnlessStopped(2ms, stop);
        return Bytes();
    });
    std::shared_ptr<SearchRun> run = window.NewRun();
    run->State().SetBaseAddress("http://slow.taobao.com");
    run->State().SetKind(ShopKind::TaobaoShop);
    for (int i = 0; i < items; ++i)
        run->State().ItemIds().AppendUnique(std::to_string(5000 + i));
    window.SetCurrentRun(run);
    window.LockSearch();
    window.ArmHarvest();  // the harvest timer's tick starts it, as after a walk
    return run;
}

TEST(SearchProgress, TheBarCountsItemsThenStopKeepsTheRows) {
    FlowHarness h;
    std::shared_ptr<SearchRun> run = StartSlowHarvest(h.window, 400);
    ProgressPanel* progress = h.window.Progress();
    EXPECT_TRUE(progress->isVisible());
    ASSERT_TRUE(WaitFor([&] { return progress->Bar()->maximum() == 400 && progress->Bar()->value() >= 5; }));
    EXPECT_TRUE(progress->Bar()->text().endsWith(QStringLiteral("/400 件"))) << progress->Bar()->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return progress->TimeLeft()->text().startsWith(QStringLiteral("剩余约")); }));

    QTest::mouseClick(progress->StopButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !h.window.IsSearching(); }));
    EXPECT_TRUE(run->Ended());
    EXPECT_EQ(run->Ending().status, RunStatus::Partial);
    const int kept = h.window.Results()->StoredRowCount();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 400) << "the harvest did not run to its end";
    EXPECT_EQ(h.Status(), QStringLiteral("已停止，列表保留已取得的 %1 件商品").arg(run->Ending().rows));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(h.window.findChild<QLineEdit*>(QStringLiteral("ShopUrlEdit"))->isEnabled());
    // The rows stay on the list, whole as far as they got, in harvest order.
    for (int r = 0; r < kept; ++r)
        EXPECT_EQ(h.window.Results()->Cell(r, 0), std::to_string(r + 1));
    QTest::qWait(100);
    EXPECT_EQ(h.window.Results()->StoredRowCount(), kept) << "nothing is added after the stop";
}

// Stopped while the login window is open: the login window goes, the list
// keeps the previous run's rows, the controls come back.
TEST(SearchProgress, StopDuringTheLoginLeavesTheListAlone) {
    FlowHarness h;
    auto earlier = testing::ShowRows(h.window, "http://earlier.taobao.com", {{"1", "旧的一行"}});
    h.window.SetShopAddress("shop.taobao.com");
    QTest::mouseClick(h.Button("SearchButton"), Qt::LeftButton);
    ASSERT_TRUE(h.window.IsSearching());
    ASSERT_NE(h.window.LoginWindow(), nullptr);
    QTest::mouseClick(h.window.Progress()->StopButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !h.window.IsSearching(); }));
    EXPECT_EQ(h.window.LoginWindow(), nullptr);
    EXPECT_TRUE(h.window.CurrentRun()->Ended());
    EXPECT_EQ(h.window.Results()->Source(), earlier);
    EXPECT_EQ(h.Status(), QStringLiteral("已停止"));
    EXPECT_EQ(h.window.ListingTimer()->Period(), 0);
}

TEST(SearchProgress, TimeLeftFollowsTheLatestPace) {
    using Clock = ProgressClock::Clock;
    const Clock::time_point start{};
    ProgressClock clock;
    clock.Update(0, 1000, start);
    EXPECT_FALSE(clock.Remaining());
    clock.Update(10, 1000, start + 10s);
    EXPECT_FALSE(clock.Remaining()) << "one step says nothing of the pace";
    clock.Update(20, 1000, start + 20s);
    EXPECT_EQ(clock.Remaining(), 980s);  // one item a second
    // The pace doubles and holds for more than a minute: the old pace is forgotten.
    for (int s = 1; s <= 70; ++s)
        clock.Update(20 + 2 * s, 1000, start + 20s + std::chrono::seconds(s));
    EXPECT_EQ(clock.Remaining(), 420s);  // 840 left at two a second
    // A new count (a new step) starts over.
    clock.Update(1, 50, start + 60s);
    EXPECT_FALSE(clock.Remaining());

    const struct {
        long long seconds;
        const char* text;
    } durations[] = {{0, "0秒"}, {59, "59秒"}, {61, "1分01秒"}, {3599, "59分59秒"}, {3720, "1小时02分"}};
    for (const auto& d : durations)
        EXPECT_EQ(ProgressPanel::DurationText(std::chrono::seconds(d.seconds)), QString::fromUtf8(d.text));
}

// Closing asks only when something would be lost: a search under way, or
// rows on the list that no report holds.
TEST(CloseQuestion, AskedOnlyWhenSomethingWouldBeLost) {
    const struct {
        bool searching;
        bool rows;
        bool saved;
        bool asked;
    } cases[] = {
        {false, false, false, false},
        {false, true, false, true},
        {false, true, true, false},
        {true, false, false, true},
    };
    for (const auto& c : cases) {
        FlowHarness h;
        h.window.SetReportFolder(h.folder.filePath(QStringLiteral("reports")).toStdString(), false);
        if (c.rows) testing::ShowRows(h.window, "http://s.taobao.com", {{"1", "一件"}, {"2", "两件"}});
        if (c.saved) {
            QSignalSpy saved(&h.window, &MainWindow::ReportSaved);
            QTest::mouseClick(h.Button("SavePageButton"), Qt::LeftButton);
            ASSERT_TRUE(WaitFor([&] { return saved.count() == 1; }));
        }
        if (c.searching) h.window.LockSearch();
        testing::MessageCatcher questions(QMessageBox::Cancel);
        QSignalSpy closed(&h.window, &MainWindow::Closed);
        h.window.close();
        EXPECT_EQ(questions.shown.size(), c.asked ? 1u : 0u) << c.searching << c.rows << c.saved;
        EXPECT_EQ(closed.count(), c.asked ? 0 : 1);
        if (c.asked && c.rows) {
            EXPECT_TRUE(questions.shown[0].text.contains(QStringLiteral("2 件商品尚未保存")));
        }
    }
}

// "保存页面" writes into 榕帆 in the documents folder, making it on the first
// save, and says where; the path opens the folder.
TEST(SaveReport, IntoTheDocumentsFolderAndSaysWhere) {
    FlowHarness h;
    const QString documents = QString::fromStdString(DocumentsFolder());
    const QString folder = documents + QStringLiteral("/榕帆");
    QDir(folder).removeRecursively();
    EXPECT_EQ(h.settings->ReportFolder(), folder);
    testing::ShowRows(h.window, "http://abc.taobao.com", {{"1", "一件", "10.00"}});
    QSignalSpy saved(&h.window, &MainWindow::ReportSaved);
    QTest::mouseClick(h.Button("SavePageButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return saved.count() == 1; }));
    const QString path = folder + QStringLiteral("/abc.html");
    EXPECT_EQ(saved[0][0].toString(), path);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(h.Status(), QStringLiteral("报告已保存：abc.html（1 件）"));
    auto* link = h.window.findChild<QLabel*>(QStringLiteral("SavedReportLink"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->text().contains(path));
    h.openedFolders.clear();
    emit link->linkActivated(folder);
    EXPECT_EQ(h.openedFolders, std::vector<std::string>{folder.toStdString()});
    QDir(folder).removeRecursively();
}

// A save that would put fewer rows in place of a fuller report of the shop
// asks first; "否" leaves the fuller report as it was.
TEST(SaveReport, AFullerReportIsReplacedOnlyWhenTheUserAgrees) {
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        FlowHarness h;
        const QString folder = h.folder.filePath(QStringLiteral("reports"));
        h.window.SetReportFolder(folder.toStdString(), false);
        std::vector<std::vector<std::string>> many;
        for (int i = 1; i <= 12; ++i)
            many.push_back({std::to_string(i), "商品" + std::to_string(i)});
        const auto save = [&h] {
            QSignalSpy saved(&h.window, &MainWindow::ReportSaved);
            QTest::mouseClick(h.Button("SavePageButton"), Qt::LeftButton);
            return WaitFor([&] { return saved.count() == 1; });
        };
        testing::ShowRows(h.window, "http://abc.taobao.com", many);
        ASSERT_TRUE(save());
        const QString path = folder + QStringLiteral("/abc.html");
        QFile full(path);
        ASSERT_TRUE(full.open(QIODevice::ReadOnly));
        const QByteArray before = full.readAll();
        full.close();

        testing::ShowRows(h.window, "http://abc.taobao.com", {{"1", "只有一件"}});
        testing::MessageCatcher questions(answer);
        ASSERT_TRUE(save());
        ASSERT_EQ(questions.shown.size(), 1u);
        EXPECT_EQ(questions.shown[0].objectName, QStringLiteral("ReplaceQuestion"));
        EXPECT_TRUE(questions.shown[0].text.contains(QStringLiteral("有 12 件商品，这次只有 1 件")));
        QFile after(path);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        const QByteArray now = after.readAll();
        if (answer == QMessageBox::No) {
            EXPECT_EQ(now, before);
            EXPECT_EQ(h.Status(), QStringLiteral("未保存：已有的报告保持不变"));
        } else {
            EXPECT_NE(now, before);
            EXPECT_TRUE(FromGbk(std::string(now.constData(), static_cast<std::size_t>(now.size())))
                            .contains(QStringLiteral("只有一件")));
        }
        // A save with as many rows or more asks nothing.
        testing::ShowRows(h.window, "http://abc.taobao.com", many);
        const std::size_t asked = questions.shown.size();
        ASSERT_TRUE(save());
        EXPECT_EQ(questions.shown.size(), asked);
    }
}

// The report belongs to the list's run: a Tmall list saved while the box names
// a Taobao shop is the Tmall shop's report, six cells a row; a hostile shop
// name is escaped in the title and made safe only in the file name.
TEST(SaveReport, TheListsShopNamesAndShapesTheReport) {
    FlowHarness h;
    const QString folder = h.folder.filePath(QStringLiteral("reports"));
    h.window.SetReportFolder(folder.toStdString(), false);
    const std::string hostile = "<b>\"店\"&/../x";
    h.window.SetFetch([hostile](std::string_view address, std::stop_token) {
        if (address == "http://hostile.tmall.com") return Gbk("<title>") + Gbk("首页-") + Gbk(hostile.c_str()) + "-x";
        return Bytes();
    });
    testing::ShowRows(h.window, "http://hostile.tmall.com", {{"1", "一件", "10.00", "5", "77", "66", "3"}});
    h.window.SetShopAddress("http://other.taobao.com");
    QSignalSpy saved(&h.window, &MainWindow::ReportSaved);
    QTest::mouseClick(h.Button("SavePageButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return saved.count() == 1; }));
    const QString path = saved[0][0].toString();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << "no folder climbed out of";
    EXPECT_FALSE(QFileInfo(path).fileName().contains(QLatin1Char('/')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString page = FromGbk(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;b&gt;&quot;店&quot;&amp;/../x"))) << page.left(600).toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("<b>")));
    // The Tmall page: no 30-day cells.
    EXPECT_FALSE(page.contains(QStringLiteral("30天成交")));
    EXPECT_FALSE(page.contains(QStringLiteral("<td>77</td>")));
}

TEST(UserFolders, DocumentsFolderByTheFreedesktopRules) {
    const std::string home = QDir::homePath().toStdString();
    const std::string config = QTemporaryDir().path().toStdString();  // gone: no user-dirs.dirs there
    QTemporaryDir withDirs;
    const std::string dirsConfig = withDirs.path().toStdString();
    {
        std::ofstream dirs(dirsConfig + "/user-dirs.dirs");
        dirs << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n";
    }
    QTemporaryDir absolute;
    {
        std::ofstream dirs(absolute.path().toStdString() + "/user-dirs.dirs");
        dirs << "XDG_DOCUMENTS_DIR=\"/srv/papers\"\nXDG_DOCUMENTS_DIR=relative/not/taken\n";
    }
    const struct {
        const char* documentsVariable;  // nullptr: unset
        std::string configHome;
        std::string expected;
    } cases[] = {
        {"/data/docs", config, "/data/docs"},
        {nullptr, dirsConfig, home + "/文档"},
        {nullptr, absolute.path().toStdString(), "/srv/papers"},
        {nullptr, config, home + "/Documents"},
        {"relative/docs", config, home + "/Documents"},
    };
    const std::string savedDocuments = std::getenv("XDG_DOCUMENTS_DIR") ? std::getenv("XDG_DOCUMENTS_DIR") : "";
    const std::string savedConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    for (const auto& c : cases) {
        if (c.documentsVariable)
            ::setenv("XDG_DOCUMENTS_DIR", c.documentsVariable, 1);
        else
            ::unsetenv("XDG_DOCUMENTS_DIR");
        ::setenv("XDG_CONFIG_HOME", c.configHome.c_str(), 1);
        EXPECT_EQ(DocumentsFolder(), c.expected) << (c.documentsVariable ? c.documentsVariable : "unset");
        EXPECT_EQ(DefaultReportFolder(), c.expected + "/榕帆");
        EXPECT_EQ(ConfigFolder(), c.configHome + "/rongfan");
    }
    ::setenv("XDG_DOCUMENTS_DIR", savedDocuments.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
}

// The settings dialog writes its values on "确定" and nothing on "取消"; a
// damaged value falls back to its default.
TEST(SettingsDialog, OkWritesCancelKeeps) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("rongfan.conf"));
    for (bool ok : {false, true}) {
        AppSettings settings(file);
        SettingsDialog dialog(settings);
        dialog.ReportFolder()->setText(QStringLiteral("/tmp/报告"));
        dialog.StayLoggedIn()->setChecked(true);
        dialog.Jobs()->setValue(7);
        dialog.Thumbnails()->setChecked(true);
        QTimer::singleShot(0, &dialog, [&dialog, ok] {
            dialog.Buttons()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        dialog.exec();
        settings.Save();
        AppSettings read(file);
        EXPECT_EQ(read.StayLoggedIn(), ok);
        EXPECT_EQ(read.Jobs(), ok ? 7 : AppSettings::DefaultJobs);
        EXPECT_EQ(read.Thumbnails(), ok);
        EXPECT_EQ(read.ReportFolder() == QStringLiteral("/tmp/报告"), ok);
    }
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("[search]\njobs=many\nrecentShops=\n[list]\nwidths=1, -5, x\n");
    }
    AppSettings read(file);
    EXPECT_EQ(read.Jobs(), AppSettings::DefaultJobs);
    EXPECT_TRUE(read.ColumnWidths().isEmpty());
    EXPECT_TRUE(read.RecentShops().isEmpty());
}

// The harvest workers of the settings are the next search's: the window
// starts with the stored number, a change in the dialog reaches the next run,
// and that run fetches that many items at once, never more.
TEST(SettingsDialog, HarvestWorkersReachTheNextSearch) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("rongfan.conf"));
    auto settings = std::make_shared<AppSettings>(file);
    settings->SetJobs(7);
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    MainWindow window(nullptr, nullptr, settings);
    EXPECT_EQ(window.HarvestJobCount(), 7);
    window.SetClearBrowserCache([](CacheMode) {});
    window.SetBrowserFactory([] { return new testing::FakeBrowserPage; });
    window.show();

    QTimer::singleShot(0, &window, [] {
        auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->Jobs()->setValue(3);
        dialog->Buttons()->button(QDialogButtonBox::Ok)->click();
    });
    window.findChild<QPushButton*>(QStringLiteral("SettingsButton"))->click();
    EXPECT_EQ(window.HarvestJobCount(), 3);
    EXPECT_EQ(AppSettings(file).Jobs(), 3);

    // Each fetch waits until three are under way: a fourth worker would show.
    window.SetFetch([&inFlight, &most](std::string_view, std::stop_token stop) {
        const int now = ++inFlight;
        for (int seen = most.load(); seen < now && !most.compare_exchange_weak(seen, now);) {
        }
        for (int waited = 0; inFlight.load() < 3 && waited < 2000 && !stop.stop_requested(); ++waited)
            PauseUnlessStopped(5ms, stop);
        --inFlight;
        return Bytes();
    });
    std::shared_ptr<SearchRun> run = window.NewRun();
    run->State().SetBaseAddress("http://jobs.taobao.com");
    run->State().SetKind(ShopKind::TaobaoShop);
    for (int i = 0; i < 30; ++i)
        run->State().ItemIds().AppendUnique(std::to_string(7000 + i));
    window.SetCurrentRun(run);
    window.LockSearch();
    window.ArmHarvest();
    ASSERT_TRUE(WaitFor([&] { return most.load() >= 3 || run->Ended(); }));
    window.StopSearch();
    ASSERT_TRUE(WaitFor([&] { return !window.IsSearching(); }));
    EXPECT_EQ(most.load(), 3);
}

// The watch list: the shop on the list added once, then every watched shop
// searched in turn with the first one's login kept; a shop that fails, or an
// address that is none, does not stop the others, and the summary says how
// each ended.
TEST(WatchList, ShopsSearchedInTurnWithTheFirstLoginKept) {
    FlowHarness h;
    // Every shop's page says the shop does not exist, so each search ends at its capture.
    std::vector<QString> opened;
    h.window.SetBrowserFactory([&opened] {
        auto* page = new testing::FakeBrowserPage;
        page->document =
            QStringLiteral("<html><head><title>店铺不存在</title></head><body><div class=\"error-notice\">"
                           "<h2>您查看的店铺不存在，可能已被删除或者店铺地址有误。</h2></div></body></html>");
        QTimer::singleShot(0, page, [page, &opened] {
            opened.push_back(page->navigations.empty() ? QString() : page->navigations.front());
            page->Complete();
        });
        return page;
    });
    h.window.SetWatchPause(10ms);
    testing::ShowRows(h.window, "http://shop1.taobao.com", {{"1", "保温杯"}});
    EXPECT_TRUE(h.window.WatchCurrentShop());
    EXPECT_FALSE(h.window.WatchCurrentShop()) << "listed already";
    EXPECT_EQ(AppSettings(h.settings->FilePath()).WatchedShops(),
              QStringList{QStringLiteral("http://shop1.taobao.com")});
    h.settings->AddWatchedShop(QStringLiteral("不是店铺地址"));
    h.settings->AddWatchedShop(QStringLiteral("shop2.taobao.com"));
    h.cleared.clear();

    ASSERT_TRUE(h.window.RunWatchList());
    EXPECT_FALSE(h.window.RunWatchList()) << "one run of the list at a time";
    ASSERT_TRUE(WaitFor([&] { return !h.window.WatchListRunning(); }));
    EXPECT_FALSE(h.window.IsSearching());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[0].contains(QStringLiteral("shop1.taobao.com"))) << opened[0].toStdString();
    EXPECT_TRUE(opened[1].contains(QStringLiteral("shop2.taobao.com"))) << opened[1].toStdString();
    EXPECT_EQ(std::count(h.cleared.begin(), h.cleared.end(), CacheMode::Cookies), 1)
        << "the first shop starts logged out, the others keep its login";
    const QStringList outcomes = h.window.WatchOutcomes();
    ASSERT_EQ(outcomes.size(), 3) << outcomes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(outcomes[0].startsWith(QStringLiteral("http://shop1.taobao.com：失败，0 件（")))
        << outcomes[0].toStdString();
    EXPECT_TRUE(outcomes[0].contains(QStringLiteral("不存在"))) << outcomes[0].toStdString();
    EXPECT_TRUE(outcomes[1].startsWith(QStringLiteral("不是店铺地址：未能开始（"))) << outcomes[1].toStdString();
    EXPECT_TRUE(outcomes[2].startsWith(QStringLiteral("shop2.taobao.com：失败"))) << outcomes[2].toStdString();
    EXPECT_EQ(h.Status(), QStringLiteral("关注的 3 家店铺已依次分析"));
}

// Enter in the address box starts the search; the shops searched are offered
// in the box next time, newest first, without repeats.
TEST(AddressBox, EnterSearchesAndRecentShopsAreOffered) {
    QTemporaryDir folder;
    auto settings = std::make_shared<AppSettings>(folder.filePath(QStringLiteral("rongfan.conf")));
    {
        MainWindow w(nullptr, nullptr, settings);
        w.SetFetch(testing::NoAnswer);
        w.SetClearBrowserCache([](CacheMode) {});
        w.SetBrowserFactory([] { return new testing::FakeBrowserPage; });
        w.show();
        auto* edit = w.findChild<QLineEdit*>(QStringLiteral("ShopUrlEdit"));
        for (const char* typed : {"one.taobao.com", "two.tmall.com", "http://one.taobao.com/"}) {
            edit->setText(QString::fromLatin1(typed));
            QTest::keyClick(edit, Qt::Key_Return);
            ASSERT_TRUE(w.IsSearching()) << typed;
            ASSERT_NE(w.LoginWindow(), nullptr);
            // Enter while a search runs starts nothing more.
            QTest::keyClick(edit, Qt::Key_Return);
            w.StopSearch();
            ASSERT_TRUE(WaitFor([&] { return !w.IsSearching(); }));
        }
    }
    MainWindow again(nullptr, nullptr, settings);
    auto* completer = again.findChild<QCompleter*>(QStringLiteral("RecentShops"));
    ASSERT_TRUE(completer);
    auto* offered = qobject_cast<QStringListModel*>(completer->model());
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->stringList(),
              (QStringList{QStringLiteral("http://one.taobao.com"), QStringLiteral("http://two.tmall.com")}));
}

// Each search starts logged out unless the user chose to stay logged in.
TEST(AddressBox, StayingLoggedInKeepsTheCookies) {
    for (bool stay : {false, true}) {
        FlowHarness h;
        h.settings->SetStayLoggedIn(stay);
        h.window.SetShopAddress("shop.taobao.com");
        QTest::mouseClick(h.Button("SearchButton"), Qt::LeftButton);
        const bool clearedCookies =
            std::find(h.cleared.begin(), h.cleared.end(), CacheMode::Cookies) != h.cleared.end();
        EXPECT_EQ(clearedCookies, !stay);
        h.window.StopSearch();
    }
}

// The window's size has a floor that keeps the save button and the list's
// tools in view.
TEST(WindowSize, TheMinimumKeepsEveryControlInView) {
    FlowHarness h;
    h.window.SetOuterSize({500, 320});
    QCoreApplication::processEvents();
    EXPECT_EQ(h.window.OuterSize(), MainWindow::MinimumOuterSize);
    for (const char* name : {"SavePageButton", "SearchButton", "ExportButton", "SettingsButton", "FilterEdit",
                             "StopButton", "TotalsLine", "ResultList"}) {
        QWidget* control = h.window.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(control) << name;
        const QRect in(control->mapTo(&h.window, QPoint(0, 0)), control->size());
        EXPECT_TRUE(h.window.rect().contains(in)) << name;
    }
}

// Qt's own buttons speak Chinese once its translations are loaded.
TEST(Translations, StandardButtonsInChinese) {
    ASSERT_TRUE(InstallChineseTranslations(*QCoreApplication::instance()));
    FlowHarness h;
    testing::MessageCatcher messages;
    QTimer::singleShot(0, [&h] { h.window.ShowMessage(Gbk("提醒")); });
    ASSERT_TRUE(WaitFor([&] { return !messages.shown.empty(); }));
    EXPECT_EQ(messages.shown[0].buttonTexts, QStringList{QStringLiteral("确定")});
}

}  // namespace
}  // namespace rongfan
