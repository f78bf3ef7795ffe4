// ResultList as a view of a run's rows, filled from the GUI thread and from a
// run's worker, the window's controls driven from a worker, the link opening
// of a row, and a screenshot for reviewers.
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "AppTestSupport.h"
#include "app/DesktopServices.h"
#include "app/HandOver.h"
#include "app/MainWindow.h"
#include "app/QtGbk.h"
#include "app/ResultList.h"
#include "app/StatusBar.h"
#include "app/StepTimer.h"
#include "app/ResultModel.h"
#include "run/SearchRun.h"

namespace rongfan {
namespace {

using testing::Gbk;

struct ListHarness {
    ListHarness() {
        window.SetFetch(testing::NoAnswer);
        window.SetClearBrowserCache([](CacheMode) {});
        window.SetBrowserFactory([] { return new testing::FakeBrowserPage; });
        window.show();
    }
    QAbstractItemModel* View() const { return window.List()->model(); }
    QString Shown(int row, int column) const { return View()->data(View()->index(row, column)).toString(); }
    QPoint RowCentre(int row) const {
        return window.List()->visualRect(View()->index(row, 1)).center();
    }
    MainWindow window;
};

TEST(ResultListOperations, CellsShownFromTheRunsRows) {
    ListHarness h;
    auto rows = testing::ShowRows(h.window, "http://s.taobao.com",
                                  {{"1", "连衣裙 夏季"}, {"2", "", "", "", "", "", "", "http://item.taobao.com/item.htm?id=2",
                                                        "图片"}});
    ResultModel& model = *h.window.Results();
    EXPECT_EQ(model.StoredRowCount(), 2);
    EXPECT_EQ(model.Cell(0, 1), Gbk("连衣裙 夏季"));
    EXPECT_EQ(model.Cell(1, 7), "http://item.taobao.com/item.htm?id=2");
    EXPECT_EQ(h.Shown(0, 1), QStringLiteral("连衣裙 夏季"));
    EXPECT_EQ(h.Shown(1, 8), QStringLiteral("图片"));
    // Outside the list: the empty text.
    const std::pair<int, int> outside[] = {{-1, 0}, {2, 0}, {0, -1}, {0, 9}, {100, 100}};
    for (auto [row, column] : outside) EXPECT_EQ(model.Cell(row, column), "") << row << "," << column;
    // The view learns of later rows and cells when it refreshes.
    rows->Results().SetCell(0, 1, Gbk("改了"));
    rows->Results().AppendRow("3", {});
    EXPECT_EQ(h.View()->rowCount(), 2);
    model.Refresh();
    EXPECT_EQ(h.View()->rowCount(), 3);
    EXPECT_EQ(h.Shown(0, 1), QStringLiteral("改了"));
    // A harvest that starts over empties the view at its next refresh.
    rows->Results().Clear();
    model.Refresh();
    EXPECT_EQ(h.View()->rowCount(), 0);
    EXPECT_EQ(model.Cell(0, 0), "");
}

TEST(ResultListOperations, HiddenColumnsStillHoldTheirCells) {
    ListHarness h;
    h.window.List()->SetColumnWidth(4, 0);
    h.window.List()->SetColumnWidth(5, 0);
    testing::ShowRows(h.window, "http://s.tmall.com", {{"1", "", "", "", "12", "34"}});
    EXPECT_EQ(h.window.List()->ColumnWidth(4), 0);
    EXPECT_EQ(h.window.Results()->Cell(0, 4), "12");
    EXPECT_EQ(h.Shown(0, 5), QStringLiteral("34"));
}

// What a run's routines ask of the window, from a worker: it lands on the GUI
// thread in the order asked, and the worker does not wait for it.
TEST(ResultListOperations, ARunsWindowCallsFromAWorkerLandInOrder) {
    ListHarness h;
    std::shared_ptr<SearchRun> run = h.window.NewRun();
    const SearchContext context = run->Context();
    std::thread worker([&context] {
        context.window->SetShopAddress("http://abc.taobao.com");
        context.window->LockSearch();
        context.window->SetStatus(Gbk("正在下载数据中……"));
        context.window->UnlockSearch();
        context.window->SetStatus(Gbk("已完成任务！"));
    });
    worker.join();  // it did not wait for the GUI thread: nothing has run there yet
    EXPECT_EQ(h.window.findChild<StatusBar*>()->Text(0), QString());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(h.window.ShopAddress(), "http://abc.taobao.com");
    EXPECT_FALSE(h.window.IsSearching());
    EXPECT_EQ(h.window.findChild<QPushButton*>(QStringLiteral("SearchButton"))->text(), QStringLiteral("淘一下"));
    EXPECT_EQ(h.window.findChild<StatusBar*>()->Text(0), QStringLiteral("已完成任务！"));
}

// Double-click and "打开链接" open column 7 of the selected row, exactly as it
// stands; without a selection, or with an empty column 7, nothing opens.
TEST(ResultListLinks, OpenExactlyColumnSevenOfTheSelectedRow) {
    InstallShellHooks();
    testing::OpenedUrls opened;
    ListHarness h;
    const char* addresses[] = {"http://item.taobao.com/item.htm?id=101",
                               "https://detail.tmall.com/item.htm?id=7&spm=a1z10.3&q=%E4%B8%AD", ""};
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back({std::to_string(i + 1), "title " + std::to_string(i + 1), "", "", "", "", "", addresses[i],
                        "http://img.example/p.jpg"});
    testing::ShowRows(h.window, "http://s.taobao.com", rows);
    ResultList* view = h.window.List();
    QWidget* viewport = view->viewport();
    QMenu* menu = view->ContextMenu();
    // "打开链接" comes first; the copying items follow it.
    ASSERT_GE(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("打开链接"));

    // Nothing selected: neither way opens anything, even on a row.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(20, h.RowCentre(2).y() + 200));
    EXPECT_EQ(view->CurrentSelection(), -1);
    menu->actions()[0]->trigger();
    EXPECT_TRUE(opened.urls.empty());

    for (int row = 0; row < 3; ++row) {
        opened.urls.clear();
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, h.RowCentre(row));
        EXPECT_EQ(view->CurrentSelection(), row);
        std::vector<QString> expected;
        if (*addresses[row]) expected.push_back(QString::fromLatin1(addresses[row]));
        EXPECT_EQ(opened.urls, expected) << "double-click row " << row;

        opened.urls.clear();
        // The menu opens at the pointer, on a row or below the last one, and
        // acts on the row selected at that moment.
        for (QPoint at : {h.RowCentre(row), QPoint(20, h.RowCentre(2).y() + 100)}) {
            emit view->customContextMenuRequested(at);
            EXPECT_TRUE(menu->isVisible());
            EXPECT_EQ(menu->pos(), viewport->mapToGlobal(at) + QPoint(3, 3));
            menu->actions()[0]->trigger();
            menu->hide();
        }
        std::vector<QString> twice = expected;
        twice.insert(twice.end(), expected.begin(), expected.end());
        EXPECT_EQ(opened.urls, twice) << "menu row " << row;
    }
    // A right button double-click opens nothing.
    opened.urls.clear();
    QTest::mouseDClick(viewport, Qt::RightButton, {}, h.RowCentre(0));
    EXPECT_TRUE(opened.urls.empty());
}

std::string CellText(int row, int column) {
    // Column 7 is what a double-click opens: an address the test intercepts.
    if (column == 7) return "http://item.example/" + std::to_string(row);
    return Gbk("格") + std::to_string(row) + ":" + std::to_string(column);
}

// How often the busy user below acts. Under ThreadSanitizer each call through
// the bridge costs several times more while a repaint (Qt is not instrumented)
// costs about the same; at the normal pace the window would do little but
// repaint after each click and the worker would crawl. A slower user keeps
// about the same mix of clicks and worker calls.
#ifdef RONGFAN_THREAD_SANITIZER
constexpr int UserPaceMs = 50;
#else
constexpr int UserPaceMs = 10;
#endif

// A run's harvest fills its rows from a worker while the user clicks about:
// the list takes the run's rows when its harvest begins, and every row and
// cell lands, in order.
TEST(ResultListWorker, TwoThousandRowsFromAWorkerWhileTheUserClicks) {
    InstallShellHooks();
    testing::OpenedUrls opened;
    ListHarness h;
    std::shared_ptr<SearchRun> run = h.window.NewRun();
    run->State().SetBaseAddress("http://s.taobao.com");
    const SearchContext context = run->Context();
    constexpr int Rows = 2000;
    std::atomic<bool> done{false};
    std::vector<int> indexes;
    std::atomic<int> clicks{0};
    std::thread worker([&] {
        ResultTable& results = context.state->Results();
        results.Clear();
        context.window->SetStatus(Gbk("正在下载数据中……"));
        for (int i = 0; i < Rows; ++i) {
            // Halfway the worker waits for the user to have clicked, so the
            // clicks surely meet a list that is still being filled.
            if (i == Rows / 2) {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (clicks == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
            }
            const int row = results.AppendRow(std::to_string(i + 1), {});
            indexes.push_back(row);
            for (int column = 1; column < 9; ++column)
                results.SetCell(row, column, CellText(i, column));
            results.FinishRow(row);
        }
        context.window->SetStatus(Gbk("已完成任务！"));
        done = true;
    });
    QElapsedTimer pace;  // a busy user, not one event per worker call
    pace.start();
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ResultList* view = h.window.List();
        if (view->model()->rowCount() > 3 && pace.elapsed() >= UserPaceMs) {
            pace.restart();
            const int row = clicks % 3;
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, h.RowCentre(row));
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, h.RowCentre(row));
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() * (clicks % 5) / 4);
            h.window.SetOuterSize({800 + clicks % 50, 625});
            ++clicks;
        }
    }
    worker.join();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(indexes.size(), static_cast<std::size_t>(Rows));
    for (int i = 0; i < Rows; ++i) ASSERT_EQ(indexes[static_cast<std::size_t>(i)], i);
    ASSERT_EQ(h.View()->rowCount(), Rows);
    for (int i = 0; i < Rows; ++i) {
        ASSERT_EQ(h.Shown(i, 0), QString::number(i + 1));
        for (int column = 1; column < 9; ++column)
            ASSERT_EQ(h.Shown(i, column), FromGbk(CellText(i, column))) << i << "," << column;
    }
    EXPECT_EQ(h.window.findChild<StatusBar*>()->Text(0), QStringLiteral("已完成任务！"));
    EXPECT_GT(clicks, 0);
}

// Ten thousand rows appended one by one reach the view in a few batches, not
// ten thousand insertions, and the worker never waits for the GUI thread.
TEST(ResultListWorker, ManyRowsReachTheViewInBatches) {
    ListHarness h;
    int insertions = 0;
    QObject::connect(h.View(), &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
    std::shared_ptr<SearchRun> run = h.window.NewRun();
    const SearchContext context = run->Context();
    std::thread worker([&] {
        ResultTable& results = context.state->Results();
        results.Clear();
        for (int i = 0; i < 10000; ++i) {
            const int row = results.AppendRow(std::to_string(i + 1), {});
            results.SetCell(row, 1, "t");
        }
    });
    worker.join();  // without a single event run on this thread meanwhile
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(h.View()->rowCount(), 10000);
    EXPECT_EQ(h.Shown(9999, 0), QStringLiteral("10000"));
    EXPECT_LT(insertions, 10000 / 10);
}

// A run that outlives the window: its routines' calls reach nothing, and its
// rows stay whole in the engine.
TEST(ResultListWorker, ARunOutlivingTheWindowIsHarmless) {
    std::shared_ptr<SearchRun> run;
    std::atomic<int> calls{0};
    std::atomic<bool> windowGone{false};
    std::atomic<int> callsAfterwards{0};
    std::thread worker;
    {
        ListHarness h;
        run = h.window.NewRun();
        worker = std::thread([&, context = run->Context()] {
            ResultTable& results = context.state->Results();
            results.Clear();
            while (callsAfterwards < 200) {
                const int row = results.AppendRow("x", {});
                results.SetCell(row, 1, "y");
                context.window->SetStatus("z");
                ++calls;
                if (windowGone) ++callsAfterwards;
            }
        });
        while (calls < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }  // the window goes while the worker is mid-call
    windowGone = true;
    worker.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(run->Results().RowCount(), calls.load());
}

TEST(MainWindowScreenshot, WindowWithAFewRows) {
    ListHarness h;
    h.window.SetShopAddress("http://shop-demo.taobao.com");
    const char* titles[] = {"韩版修身连衣裙 2013夏季新款 雪纺", "纯棉短袖T恤 男士圆领", "真皮单肩包 女 复古",
                            "儿童益智积木 200粒", "不锈钢保温杯 500ml"};
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back({std::to_string(i + 1), titles[i], std::to_string(39 + i * 20) + ".00",
                        std::to_string(120 * (5 - i)), std::to_string(35 * (5 - i)), std::to_string(30 * (5 - i)),
                        std::to_string(88 * (5 - i)), "http://item.taobao.com/item.htm?id=" + std::to_string(1000 + i)});
    testing::ShowRows(h.window, "http://shop-demo.taobao.com", rows);
    h.window.SetStatus(Gbk("已完成任务！"));
    h.window.List()->selectRow(1);
    QCoreApplication::processEvents();
    const QImage shot = h.window.grab().toImage();
    ASSERT_EQ(shot.size(), h.window.size() * h.window.devicePixelRatio());
    const QString folder = QStringLiteral(RONGFAN_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/main-window.png");
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    EXPECT_TRUE(QImage(path).size() == shot.size());
}

}  // namespace
}  // namespace rongfan
