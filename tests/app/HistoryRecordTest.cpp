// The desktop records its searches as the CLI does, from the click on: a run
// in the history file as soon as the capture starts; a file it cannot use is
// said in the status bar, and the search goes on.
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/LoginBrowserWindow.h"
#include "app/MainWindow.h"
#include "app/StatusBar.h"
#include "history/HistoryStore.h"
#include "run/RunRecorder.h"

namespace rongfan {
namespace {

struct HistoryHarness {
    explicit HistoryHarness(const std::string& file) {
        window.SetHistoryFile(file);
        window.SetFetch(testing::NoAnswer);
        window.SetClearBrowserCache([](CacheMode) {});
        window.SetBrowserFactory([] { return new testing::FakeBrowserPage; });
        window.show();
    }
    void Search(const QString& typed) {
        window.findChild<QLineEdit*>(QStringLiteral("ShopUrlEdit"))->setText(typed);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("SearchButton")), Qt::LeftButton);
    }
    QString Notice() const { return window.findChild<StatusBar*>()->Text(1); }

    MainWindow window;
};

TEST(DesktopHistory, ASearchIsRecordedFromItsLaunch) {
    QTemporaryDir folder;
    const std::string file = folder.filePath(QStringLiteral("history.sqlite3")).toStdString();
    HistoryHarness h(file);
    const QString welcome = h.Notice();
    h.Search(QStringLiteral("shop77.taobao.com"));
    ASSERT_NE(h.window.CurrentRun(), nullptr);
    const std::shared_ptr<RunRecorder> recorder = h.window.RecorderOf(*h.window.CurrentRun());
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(recorder->RunId().has_value());

    auto store = history::HistoryStore::Open(file);
    ASSERT_TRUE(store.ok());
    auto run = (*store)->FindRun(*recorder->RunId());
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->shopBase, "http://shop77.taobao.com");
    EXPECT_EQ(run->status, history::RunStatus::Running);
    EXPECT_EQ(h.Notice(), welcome);

    // Closing the login window ends the search: the run ends failed, before its walk.
    ASSERT_NE(h.window.LoginWindow(), nullptr);
    h.window.LoginWindow()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!h.window.IsSearching(), 60000);
    run = (*store)->FindRun(*recorder->RunId());
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->status, history::RunStatus::Failed);
}

TEST(DesktopHistory, AFileThatIsNoDatabaseIsSaidInTheStatusBarAndTheSearchGoesOn) {
    QTemporaryDir folder;
    const std::string file = folder.filePath(QStringLiteral("history.sqlite3")).toStdString();
    std::ofstream(file) << "这不是数据库\n";
    HistoryHarness h(file);
    h.Search(QStringLiteral("shop78.taobao.com"));
    QTRY_VERIFY_WITH_TIMEOUT(h.Notice().contains(QStringLiteral("不是 SQLite 数据库")), 60000);
    EXPECT_TRUE(h.Notice().contains(QString::fromStdString(file))) << h.Notice().toStdString();
    EXPECT_TRUE(h.window.IsSearching());
    EXPECT_NE(h.window.LoginWindow(), nullptr);
    const std::shared_ptr<RunRecorder> recorder = h.window.RecorderOf(*h.window.CurrentRun());
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(recorder->Recording());
}

}  // namespace
}  // namespace rongfan
