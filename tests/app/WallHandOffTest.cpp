// A wall met by the window's run, handed to the user: the browser window on
// the page that blocked, the paused run in the status bar, the run going on
// once the login's cookies changed and a probe answers (cookies the browser
// got, or a cookies.txt from the user's own browser), and the run ended at the
// wall with its rows. The run's requests answer from the test; the probe runs
// on the run's worker, so the ThreadSanitizer build runs these too.
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/DesktopServices.h"
#include "app/MainWindow.h"
#include "app/QtGbk.h"
#include "app/StatusBar.h"
#include "app/WallWindow.h"
#include "host/CookieStore.h"
#include "text/Text.h"

namespace rongfan {
namespace {

using testing::FakeBrowserPage;
using testing::Gbk;

constexpr int ItemCount = 10;
constexpr int WalledItem = 3;  // the third item meets the slider

template <class Condition> bool WaitFor(Condition done, int milliseconds = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Windows that closed themselves outside an event loop go here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

std::string itemId(int n) {
    return std::to_string(40000000000LL + n);
}

// A shop of ten items whose third item page is the slider until the login holds a pass.
struct WallHarness {
    WallHarness() {
        window.SetFetch([this](std::string_view address, std::stop_token) -> Bytes {
            ++requests;
            if (ContainsText(address, itemId(WalledItem)) && !hasPass())
                return "<html><body><div id=\"nc_1_wrapper\"><span id=\"nc_1_n1z\" class=\"btn_slide\"></span></div>";
            const std::string id(SplitPiece(address, "id=", 2));
            return Gbk("<html><head><title>宝贝 ") + id + Gbk("-淘宝网</title></head></html>");
        });
        window.SetClearBrowserCache([](CacheMode) {});
        window.SetBrowserFactory([this] {
            auto* page = new FakeBrowserPage;
            pages.push_back(page);
            return page;
        });
        window.show();
        // One worker: the items before the walled one are finished when it stops the run.
        window.SetHarvestJobs(1);
        run = window.NewRun();
        window.SetCurrentRun(run);
        run->State().SetBaseAddress("http://shop.taobao.com");
        for (int n = 1; n <= ItemCount; ++n)
            run->State().ItemIds().AppendUnique(itemId(n));
        window.LockSearch();
        run->StartHarvest();
    }
    bool hasPass() {
        for (const Cookie& cookie : window.Session().Cookies().All())
            if (cookie.name == "x5sec") return true;
        return false;
    }
    WallWindow* handOff() { return window.WallHandOff(); }
    QString status() { return window.findChild<StatusBar*>()->Text(0); }

    MainWindow window;
    std::shared_ptr<SearchRun> run;
    std::atomic<int> requests{0};
    std::vector<QPointer<FakeBrowserPage>> pages;
};

Cookie pass() {
    Cookie cookie;
    cookie.domain = ".taobao.com";
    cookie.includeSubdomains = true;
    cookie.name = "x5sec";
    cookie.value = "7b22776562";
    return cookie;
}

TEST(WallHandOff, TheRunGoesOnOnceTheLoginChangedAndTheProbeAnswers) {
    const struct {
        const char* how;
        bool cookiesFile;  // the user's own browser, its cookies.txt imported
    } cases[] = {{"the browser got the pass", false}, {"a cookies.txt from the user's browser", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        WallHarness h;
        ASSERT_TRUE(WaitFor([&] { return h.handOff() != nullptr; }));
        WallWindow& wall = *h.handOff();
        EXPECT_TRUE(wall.isVisible());
        EXPECT_EQ(wall.windowTitle(), QStringLiteral("请完成验证后继续"));
        ASSERT_EQ(h.pages.size(), 1u);
        ASSERT_EQ(h.pages[0]->navigations.size(), 1u);
        EXPECT_EQ(h.pages[0]->navigations[0], QStringLiteral("http://item.taobao.com/item.htm?id=40000000003"));
        EXPECT_EQ(h.run->Phase(), RunPhase::Wall);
        EXPECT_TRUE(h.window.IsSearching());
        EXPECT_TRUE(h.status().contains(QStringLiteral("搜索已暂停"))) << h.status().toStdString();
        EXPECT_TRUE(h.status().contains(QStringLiteral("还有 8 件商品未完成"))) << h.status().toStdString();
        EXPECT_TRUE(wall.Note().contains(QStringLiteral("滑块")));

        // Asked before anything changed: still the wall, and the run waits.
        const int before = h.requests.load();
        wall.findChild<QPushButton*>(QStringLiteral("WallTryNow"))->click();
        ASSERT_TRUE(WaitFor([&] { return wall.Note().contains(QStringLiteral("尚未通过")); }));
        EXPECT_EQ(h.requests.load(), before + 1) << "one probe";
        EXPECT_EQ(h.run->Phase(), RunPhase::Wall);

        QTemporaryDir folder;
        if (c.cookiesFile) {
            const QString path = folder.filePath(QStringLiteral("cookies.txt"));
            std::ofstream(path.toStdString())
                << "# Netscape HTTP Cookie File\n.taobao.com\tTRUE\t/\tFALSE\t0\tx5sec\t" << pass().value << "\n";
            EXPECT_TRUE(wall.ImportCookies(path));
        } else {
            h.window.Session().Cookies().Add(pass());
        }
        ASSERT_TRUE(WaitFor([&] { return h.run->Ended(); }));
        EXPECT_EQ(h.run->Ending().status, RunStatus::Complete);
        const std::vector<ResultRow> rows = h.run->Results().Rows();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(ItemCount));
        for (const ResultRow& row : rows) {
            EXPECT_TRUE(row.finished);
            EXPECT_EQ(row.cells[ColumnSlot(ResultColumn::Title)], Gbk("宝贝 ") + row.key.id);
        }
        ASSERT_TRUE(WaitFor([&] { return h.handOff() == nullptr && !h.window.IsSearching(); }));
        EXPECT_EQ(h.status(), QStringLiteral("已完成任务！"));
    }
}

// A page that refuses embedded browsers goes to the user's own browser.
TEST(WallHandOff, ThePageOpensInTheUsersOwnBrowser) {
    InstallShellHooks();
    testing::OpenedUrls opened;
    WallHarness h;
    ASSERT_TRUE(WaitFor([&] { return h.handOff() != nullptr; }));
    h.handOff()->findChild<QPushButton*>(QStringLiteral("WallOpenInOwnBrowser"))->click();
    ASSERT_TRUE(WaitFor([&] { return !opened.urls.empty(); }));
    EXPECT_EQ(opened.urls[0], QStringLiteral("http://item.taobao.com/item.htm?id=40000000003"));
    EXPECT_TRUE(h.handOff()->Note().contains(QStringLiteral("cookies.txt")));
    EXPECT_EQ(h.run->Phase(), RunPhase::Wall) << "the run waits for the login to come back";
}

TEST(WallHandOff, EndingTheSearchAtTheWallKeepsItsRows) {
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "the window closed" : "the button");
        WallHarness h;
        ASSERT_TRUE(WaitFor([&] { return h.handOff() != nullptr; }));
        if (closeBox)
            h.handOff()->close();
        else
            h.handOff()->findChild<QPushButton*>(QStringLiteral("WallEndSearch"))->click();
        ASSERT_TRUE(h.run->Ended());
        EXPECT_EQ(h.run->Ending().status, RunStatus::Partial);
        ASSERT_TRUE(WaitFor([&] { return h.handOff() == nullptr && !h.window.IsSearching(); }));
        const std::vector<ResultRow> rows = h.run->Results().Rows();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(WalledItem));
        EXPECT_TRUE(rows[0].finished && rows[1].finished);
        EXPECT_FALSE(rows[2].finished) << "the item the wall interrupted";
        EXPECT_TRUE(h.status().contains(QStringLiteral("还有 8 件商品未完成"))) << h.status().toStdString();
    }
}

}  // namespace
}  // namespace rongfan
