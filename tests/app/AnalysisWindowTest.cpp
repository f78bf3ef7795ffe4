// "分析图表": the analysis page of the rows on the list, shown by the embedded
// browser and saved byte for byte; with the history the window records into,
// the shop's earlier runs and what changed since the last complete one.
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <fstream>
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/AnalysisWindow.h"
#include "app/AppSettings.h"
#include "app/MainWindow.h"
#include "history/HistoryStore.h"

namespace rongfan {
namespace {

// The shop both the recorded earlier run and the first list on show name, so the page can relate
// the list to that run.
const std::string Shop = "http://glance.taobao.com";

// A main window that cannot reach the network, clears no cache and gets fake browsers, with its
// history and settings files inside a temporary folder that is removed with the harness.
struct AnalysisHarness {
    AnalysisHarness()
        : history(folder.filePath(QStringLiteral("history.sqlite3")).toStdString()),
          settings(std::make_shared<AppSettings>(folder.filePath(QStringLiteral("rongfan.conf")))),
          window(nullptr, nullptr, settings) {
        // NoAnswer returns no bytes, so nothing the window does reaches the network.
        window.SetFetch(testing::NoAnswer);
        window.SetClearBrowserCache([](CacheMode) {});
        window.SetBrowserFactory([] { return new testing::FakeBrowserPage; });
        // RecordEarlierRun writes into this same file, which is how the analysis page gets the
        // shop's earlier runs.
        window.SetHistoryFile(history);
        window.show();
    }
    void ClickAnalysis() { window.findChild<QPushButton*>(QStringLiteral("AnalysisButton"))->click(); }

    // The folder must stay declared first: members are built in declaration order, so history and
    // settings take paths from a folder that already exists, and it is removed only after the
    // window is gone.
    QTemporaryDir folder;
    std::string history;
    std::shared_ptr<AppSettings> settings;
    MainWindow window;
};

// An earlier complete run of the shop, with an item the list no longer has.
void RecordEarlierRun(const std::string& file) {
    auto opened = history::HistoryStore::Open(file);
    ASSERT_TRUE(opened.ok());
    history::HistoryStore& store = **opened;
    history::RunStart start;
    start.shopBase = Shop;
    start.kind = history::ShopKind::Taobao;
    start.programVersion = "1.3";
    start.started = "2026-12-01T08:00:00Z";
    auto run = store.BeginRun(start);
    ASSERT_TRUE(run.ok());
    // Two rows keyed 101 and 999: 101 is also on the list shown later, 999 is the item that list
    // no longer has.
    std::vector<history::RecordedRow> rows(2);
    const char* const keys[] = {"101", "999"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].position = static_cast<std::int64_t>(i + 1);
        rows[i].key = keys[i];
        rows[i].cells = {std::to_string(i + 1),
                         "旧商品",
                         "50.00",
                         "1",
                         "3",
                         "3",
                         "1",
                         "http://item.taobao.com/item.htm?id=" + rows[i].key,
                         ""};
        // Both bounds equal the "50.00" cell, a single price rather than a range.
        rows[i].priceLow = rows[i].priceHigh = 50.0;
        rows[i].deals30 = 3;
    }
    const std::vector<history::RunItem> items = {{1, "101", "101"}, {2, "999", "999"}};
    ASSERT_TRUE(store.SetItemList(*run, items).ok());
    ASSERT_TRUE(store.AddRows(*run, rows).ok());
    // Ending the run as Complete makes it the "last complete one" that the page compares the
    // current list against.
    ASSERT_TRUE(store.EndRun(*run, history::RunStatus::Complete, "").ok());
}

std::string ReadFile(const QString& path) {
    // Read in binary, so the comparison with Page() is byte for byte, with no newline translation.
    std::ifstream file(path.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(AnalysisWindow, TheListsPageWithItsChartsShownAndSavedAsItIs) {
    AnalysisHarness h;
    RecordEarlierRun(h.history);
    // The title with angle brackets checks that the page escapes titles rather than inserting them
    // as markup.
    testing::ShowRows(
        h.window, Shop,
        {{"1", "连衣裙 <夏季>", "65.00", "120", "30", "28", "200", "http://item.taobao.com/item.htm?id=101", ""},
         {"2", "保温杯", "9.50-19.00", "8", "7", "5", "15", "http://item.taobao.com/item.htm?id=102", ""}});
    h.ClickAnalysis();
    auto* shown = h.window.findChild<AnalysisWindow*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    const std::string& page = shown->Page();
    EXPECT_NE(page.find(Shop), std::string::npos);
    EXPECT_NE(page.find("<svg"), std::string::npos);
    EXPECT_NE(page.find("连衣裙 &lt;夏季&gt;"), std::string::npos) << "titles are escaped";
    EXPECT_EQ(page.find("连衣裙 <夏季>"), std::string::npos);
    // The history this window records into knows the shop's earlier run.
    EXPECT_NE(page.find("历次分析的概况"), std::string::npos);
    EXPECT_NE(page.find("与上次完整的分析"), std::string::npos);

    // The browser shows the page itself: its title is the page's.
    QSignalSpy loaded(shown->View(), &QWebEngineView::loadFinished);
    // The load may have finished before the spy was attached, so a count already above zero is
    // accepted. Otherwise the test waits up to a minute.
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(60000));
    EXPECT_TRUE(loaded.last().at(0).toBool());
    EXPECT_EQ(shown->View()->title(), QString::fromStdString("店铺概览 · " + Shop));

    const QString saved = h.folder.filePath(QStringLiteral("分析.html"));
    // SaveTo returns an empty string on success and a message otherwise, as the missing folder
    // below shows.
    ASSERT_EQ(shown->SaveTo(saved.toStdString()), "");
    EXPECT_EQ(ReadFile(saved), page);
    const std::string missing = shown->SaveTo("/nonexistent-folder/分析.html");
    EXPECT_NE(missing.find("不存在"), std::string::npos) << missing;

    // A second click shows the list as it is then, in the same window.
    testing::ShowRows(h.window, "http://other.taobao.com", {{"1", "双肩包", "88.00", "1", "2", "2", "3", "", ""}});
    h.ClickAnalysis();
    EXPECT_EQ(h.window.findChildren<AnalysisWindow*>().size(), 1);
    EXPECT_NE(shown->Page().find("http://other.taobao.com"), std::string::npos);
}

TEST(AnalysisWindow, AnEmptyListSaysSoAndOpensNothing) {
    AnalysisHarness h;
    // The catcher must exist before the click: it polls for the modal box and answers it, so the
    // click does not block.
    testing::MessageCatcher messages;
    h.ClickAnalysis();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("暂无数据可分析"));
    EXPECT_EQ(h.window.findChild<AnalysisWindow*>(), nullptr);
}

}  // namespace
}  // namespace rongfan
