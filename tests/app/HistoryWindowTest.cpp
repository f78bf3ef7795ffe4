// The history in the window: the runs of the shop or of every shop, an old
// run's rows opened on the list (and saved as its shop's report), two runs
// compared, and the marks a new search of a shop gets from its last complete
// run, which leave the cells, the report and the exports as they are.
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/AppSettings.h"
#include "app/ComparisonWindow.h"
#include "app/HistoryWindow.h"
#include "app/MainWindow.h"
#include "app/QtGbk.h"
#include "app/ResultList.h"
#include "app/TotalsLine.h"
#include "history/HistoryStore.h"
#include "report/RowTables.h"
#include "run/RunRecorder.h"
#include "search/ItemNumbers.h"

namespace rongfan {
namespace {

using testing::Gbk;

// A row as the history keeps it: UTF-8 cells and the numbers parsed from them.
history::RecordedRow Recorded(std::int64_t position, const std::string& key, std::array<std::string, 9> cells) {
    // The nine UTF-8 cells are stored as given, and the numbers are parsed from those same cells,
    // so a test row's figures always agree with its text, as a searched row's do.
    history::RecordedRow row;
    row.position = position;
    row.key = key;
    row.cells = cells;
    // ParseItemNumbers takes ResultCells, so the cells are copied over one by one; an empty cell,
    // like the third row's price in the first test, is parsed as it stands.
    ResultCells parsed;
    for (std::size_t c = 0; c < 9; ++c)
        parsed[c] = cells[c];
    SetRecordedNumbers(row, ParseItemNumbers(parsed));
    return row;
}

// A run written as a search writes it: begun, listed, its rows, ended.
std::int64_t Record(history::HistoryStore& store, const std::string& shop, history::ShopKind kind,
                    const std::string& started, history::RunStatus status,
                    const std::vector<history::RecordedRow>& rows) {
    // The started text orders the runs: the history window lists the later one first, and only
    // runs that started before the current search count as its last run.
    history::RunStart start;
    start.shopBase = shop;
    start.kind = kind;
    start.programVersion = "1.3";
    start.started = started;
    auto run = store.BeginRun(start);
    EXPECT_TRUE(run.ok());
    std::vector<history::RunItem> items;
    // Each row becomes one item of the run's list, with its key in both text fields, so the item
    // list and the rows match one for one.
    for (const auto& row : rows)
        items.push_back({row.position, row.key, row.key});
    EXPECT_TRUE(store.SetItemList(*run, items).ok());
    EXPECT_TRUE(store.AddRows(*run, rows).ok());
    // The status given here decides whether the run can serve as the last complete run of its
    // shop.
    EXPECT_TRUE(store.EndRun(*run, status, "").ok());
    return *run;
}

// Column order: number, title, price, a fixed 5, deals twice, a fixed 9, the item address ending
// in the id, and an empty last cell. For example, ("2", title, "59.00-89.00", "7", "12") gives
// {"2", title, "59.00-89.00", "5", "7", "7", "9", address ending "id=12", ""}.
std::array<std::string, 9> Cells(const std::string& number, const std::string& title, const std::string& price,
                                 const std::string& deals, const std::string& id) {
    return {number, title, price, "5", deals, deals, "9", "http://detail.tmall.com/item.htm?id=" + id, ""};
}

// A window that can never really search: fetches get no answer and the browser is a fake page. Its
// settings and history live in a temporary folder, and the test writes runs through its own store
// on the same file for the window to read.
struct HistoryHarness {
    // Members are built in the order they are declared, so folder exists before file and settings
    // take paths from it, and settings exists before the window is handed it.
    HistoryHarness()
        : file(folder.filePath(QStringLiteral("history.sqlite3")).toStdString()),
          settings(std::make_shared<AppSettings>(folder.filePath(QStringLiteral("rongfan.conf")))),
          window(nullptr, nullptr, settings) {
        window.SetFetch(testing::NoAnswer);
        window.SetClearBrowserCache([](CacheMode) {});
        window.SetBrowserFactory([] { return new testing::FakeBrowserPage; });
        window.SetHistoryFile(file);
        window.SetReportFolder(folder.filePath(QStringLiteral("reports")).toStdString(), false);
        auto opened = history::HistoryStore::Open(file);
        EXPECT_TRUE(opened.ok());
        store = std::move(*opened);
        window.show();
    }
    // Starts from an empty selection and selects every whole table row whose first column holds
    // one of the given run numbers; a number not in the table selects nothing. The buttons follow
    // how many runs are selected and whether they share a shop.
    void Select(HistoryWindow* history, const std::vector<std::int64_t>& runs) {
        QTableWidget* table = history->Runs();
        table->clearSelection();
        for (int r = 0; r < table->rowCount(); ++r)
            for (std::int64_t run : runs)
                if (table->item(r, 0)->text() == QString::number(run))
                    table->selectionModel()->select(table->model()->index(r, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QTemporaryDir folder;
    std::string file;
    std::shared_ptr<AppSettings> settings;
    MainWindow window;
    std::unique_ptr<history::HistoryStore> store;
};

TEST(HistoryWindow, AnOldRunOpensOnTheListAsItsShopsRows) {
    HistoryHarness h;
    using history::RunStatus;
    using history::ShopKind;
    // The first title has angle brackets, and the third row has empty price and deals cells, so
    // opening and saving must carry text that needs escaping and rows without numbers.
    const std::vector<history::RecordedRow> first = {
        Recorded(1, "11", Cells("1", "羊毛大衣 <冬>", "299.00", "40", "11")),
        Recorded(2, "12", Cells("2", "围巾", "59.00-89.00", "7", "12")),
        Recorded(3, "13", Cells("3", "手套", "", "", "13")),
    };
    // The complete run is the one opened; a later partial run of the same shop and a still later
    // run of another shop give the window something to filter and sort.
    const std::int64_t older =
        Record(*h.store, "http://hist.tmall.com", ShopKind::Tmall, "2024-05-01T10:00:00Z", RunStatus::Complete, first);
    Record(*h.store, "http://hist.tmall.com", ShopKind::Tmall, "2024-05-08T10:00:00Z", RunStatus::Partial, {first[0]});
    const std::int64_t other = Record(*h.store, "http://other.taobao.com", ShopKind::Taobao, "2024-05-09T10:00:00Z",
                                      RunStatus::Complete, {Recorded(1, "99", Cells("1", "别家", "1.00", "1", "99"))});

    HistoryWindow* history = h.window.ShowHistory();
    ASSERT_TRUE(history && history->isVisible());
    // No shop on the list or in the box: every shop's runs, newest first.
    ASSERT_EQ(history->Runs()->rowCount(), 3);
    EXPECT_EQ(history->Runs()->item(0, 0)->text(), QString::number(other));
    h.window.SetShopAddress("hist.tmall.com");
    history->Reload();
    // With the shop in the box, only its two runs remain, and the later, unfinished one comes
    // first.
    ASSERT_EQ(history->Runs()->rowCount(), 2);
    EXPECT_EQ(history->Runs()->item(0, 3)->text(), QStringLiteral("未完成"));
    EXPECT_EQ(history->Runs()->item(1, 3)->text(), QStringLiteral("完整"));
    // Scope entry 1 goes back to every shop's runs.
    history->Scope()->setCurrentIndex(1);
    EXPECT_EQ(history->Runs()->rowCount(), 3);

    h.Select(history, {older});
    ASSERT_TRUE(history->OpenButton()->isEnabled());
    QTest::mouseClick(history->OpenButton(), Qt::LeftButton);
    ResultModel* rows = h.window.Results();
    ASSERT_EQ(rows->StoredRowCount(), 3);
    // The history holds UTF-8 while the list holds GBK, so each cell is compared with the GBK form
    // of what was recorded.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 9; ++c)
            EXPECT_EQ(rows->Cell(r, c),
                      Gbk(first[static_cast<std::size_t>(r)].cells[static_cast<std::size_t>(c)].c_str()))
                << r << "," << c;
    // The list takes its shop from the opened run, not from the address box, which still shows the
    // same shop here.
    EXPECT_EQ(rows->Source()->BaseAddress(), "http://hist.tmall.com");
    EXPECT_EQ(h.window.List()->ColumnWidth(4), 0) << "a Tmall list's 30-day columns start hidden";
    EXPECT_TRUE(FromGbk(h.window.Status()).startsWith(QStringLiteral("已打开历史记录：编号 %1").arg(older)));

    // Saved, it is the Tmall shop's report, whatever the box says.
    h.window.SetShopAddress("http://other.taobao.com");
    // ReportSaved carries the written file's path as its first argument; the wait gives the save
    // up to 30 seconds.
    QSignalSpy saved(&h.window, &MainWindow::ReportSaved);
    QTest::mouseClick(h.window.findChild<QPushButton*>(QStringLiteral("SavePageButton")), Qt::LeftButton);
    ASSERT_TRUE(saved.wait(30000));
    // The name comes from the opened run's shop and not from the box, which now names the other
    // shop.
    EXPECT_TRUE(saved[0][0].toString().endsWith(QStringLiteral("/hist.html"))) << saved[0][0].toString().toStdString();

    // A run that is not there says so.
    EXPECT_FALSE(h.window.OpenStoredRun(12345));
    EXPECT_EQ(rows->StoredRowCount(), 3);
}

TEST(HistoryWindow, TwoRunsOfAShopCompared) {
    HistoryHarness h;
    using history::RunStatus;
    using history::ShopKind;
    // Items are matched by key, not by place: in the newer run key 1 is unchanged, key 2 costs
    // 25.00 instead of 20.00 and has 9 deals instead of 5, key 3 is gone, and key 4 takes the
    // third place.
    const std::int64_t older =
        Record(*h.store, "http://cmp.tmall.com", ShopKind::Tmall, "2024-05-01T10:00:00Z", RunStatus::Complete,
               {Recorded(1, "1", Cells("1", "留下不变", "10.00", "5", "1")),
                Recorded(2, "2", Cells("2", "涨价", "20.00", "5", "2")),
                Recorded(3, "3", Cells("3", "下架了", "30.00", "5", "3"))});
    const std::int64_t newer =
        Record(*h.store, "http://cmp.tmall.com", ShopKind::Tmall, "2024-05-08T10:00:00Z", RunStatus::Complete,
               {Recorded(1, "1", Cells("1", "留下不变", "10.00", "5", "1")),
                Recorded(2, "2", Cells("2", "涨价", "25.00", "9", "2")),
                Recorded(3, "4", Cells("3", "新来的", "40.00", "1", "4"))});
    // A run of another shop, with no rows, only to be selected beside one of this shop's runs.
    const std::int64_t other =
        Record(*h.store, "http://x.taobao.com", ShopKind::Taobao, "2024-05-09T10:00:00Z", RunStatus::Complete, {});
    HistoryWindow* history = h.window.ShowHistory();
    h.Select(history, {older, other});
    EXPECT_FALSE(history->CompareButton()->isEnabled()) << "two different shops";
    h.Select(history, {older, newer});
    ASSERT_TRUE(history->CompareButton()->isEnabled());
    QTest::mouseClick(history->CompareButton(), Qt::LeftButton);
    auto* comparison = history->findChild<ComparisonWindow*>();
    ASSERT_TRUE(comparison);
    ASSERT_EQ(comparison->Added()->rowCount(), 1);
    EXPECT_EQ(comparison->Added()->item(0, 0)->text(), QStringLiteral("新来的"));
    ASSERT_EQ(comparison->Removed()->rowCount(), 1);
    EXPECT_EQ(comparison->Removed()->item(0, 0)->text(), QStringLiteral("下架了"));
    ASSERT_EQ(comparison->Changed()->rowCount(), 1);
    EXPECT_EQ(comparison->Changed()->item(0, 0)->text(), QStringLiteral("涨价"));
    // The changed price shows both values and the difference, 25.00 − 20.00 = +5.00; deals show 9
    // − 5 = +4.
    EXPECT_EQ(comparison->Changed()->item(0, 1)->text(), QStringLiteral("20.00 → 25.00 (+5.00)"));
    EXPECT_EQ(comparison->Changed()->item(0, 3)->text(), QStringLiteral("5 → 9 (+4)"));
    // Column 2 stays empty because the fixed 5 in both runs did not move.
    EXPECT_EQ(comparison->Changed()->item(0, 2)->text(), QString()) << "collections did not move";
    EXPECT_EQ(comparison->Tabs()->tabText(2), QStringLiteral("有变化（1，其中价格 1）"));
}

// A new search of a shop with an earlier complete run: new items marked,
// numbers that moved shown with how far; the cells themselves, the CSV and
// the report read exactly what was harvested.
TEST(ChangeMarks, ANewSearchShowsWhatMovedSinceTheLastCompleteRun) {
    HistoryHarness h;
    using history::RunStatus;
    using history::ShopKind;
    // Taobao cells: the title is made from the id, the deals go in column 4 and column 5 is always
    // 1.
    const auto taobao = [](const std::string& n, const std::string& price, const std::string& deals,
                           const std::string& id) -> std::array<std::string, 9> {
        return {n, "商品" + id, price, "5", deals, "1", "9", "http://item.taobao.com/item.htm?id=" + id, ""};
    };
    // The baseline: keys 1 to 3, all at 10.00, with 10, 20 and 30 deals.
    Record(*h.store, "http://marks.taobao.com", ShopKind::Taobao, "2020-01-01T00:00:00Z", RunStatus::Complete,
           {Recorded(1, "1", taobao("1", "10.00", "10", "1")), Recorded(2, "2", taobao("2", "10.00", "20", "2")),
            Recorded(3, "3", taobao("3", "10.00", "30", "3"))});
    // Neither a run that did not finish nor one that started after this search counts.
    Record(*h.store, "http://marks.taobao.com", ShopKind::Taobao, "2021-01-01T00:00:00Z", RunStatus::Partial,
           {Recorded(1, "2", taobao("1", "99.00", "99", "2"))});
    Record(*h.store, "http://marks.taobao.com", ShopKind::Taobao, "2999-01-01T00:00:00Z", RunStatus::Complete,
           {Recorded(1, "2", taobao("1", "77.00", "77", "2"))});

    // A run made by hand instead of through the search button; the base address and kind are set
    // so the window can find the shop's earlier complete runs.
    std::shared_ptr<SearchRun> run = h.window.NewRun();
    run->State().SetBaseAddress("http://marks.taobao.com");
    run->State().SetKind(rongfan::ShopKind::TaobaoShop);
    ResultTable& table = run->State().Results();
    table.Clear();  // the harvest begins: the list takes this run's rows
    // Now the keys are 2, 3 and 4: key 2 has 25 deals against 20, key 3 costs 12.50 against 10.00,
    // and key 4 was not in the baseline.
    const std::vector<std::array<std::string, 9>> now = {
        taobao("1", "10.00", "25", "2"), taobao("2", "12.50", "30", "3"), taobao("3", "8.00", "5", "4")};
    for (const auto& cells : now) {
        // The key is the id after the 35-character address prefix, for example "2" from the first
        // row's address, so it matches the keys recorded above.
        const int row = table.AppendRow(cells[0], ItemKey{Market::Taobao, cells[7].substr(35)});
        for (int c = 1; c < 9; ++c)
            table.SetCell(row, c, Gbk(cells[static_cast<std::size_t>(c)].c_str()));
        table.FinishRow(row);
    }
    // Refresh makes the model take up the rows written straight into the table.
    h.window.Results()->Refresh();
    QAbstractItemModel* view = h.window.List()->model();
    // Reads through the list's own model, which is the one sorting acts on, with the column chosen
    // by its ResultColumn.
    const auto shown = [view](int row, ResultColumn column, int role = Qt::DisplayRole) {
        return view->index(row, ColumnIndex(column)).data(role);
    };
    const int deals = ColumnIndex(ResultColumn::Deals30);
    // Key 2: 25 − 20 = +5 beside the deals, while its unchanged price 10.00 is shown bare.
    EXPECT_EQ(shown(0, ResultColumn::Deals30).toString(), QStringLiteral("25 (+5)"));
    EXPECT_TRUE(shown(0, ResultColumn::Deals30, Qt::ToolTipRole).toString().contains(QStringLiteral("上次分析时：20")));
    EXPECT_EQ(shown(0, ResultColumn::Price).toString(), QStringLiteral("10.00"));
    EXPECT_EQ(shown(1, ResultColumn::Price).toString(), QStringLiteral("12.50 (+2.50)"));
    EXPECT_EQ(shown(1, ResultColumn::Deals30).toString(), QStringLiteral("30"));
    EXPECT_FALSE(shown(0, ResultColumn::Index, ResultModel::NewItemRole).toBool());
    EXPECT_TRUE(shown(2, ResultColumn::Index, ResultModel::NewItemRole).toBool());
    EXPECT_EQ(shown(2, ResultColumn::Deals30).toString(), QStringLiteral("5")) << "a new item has nothing to compare";
    auto* note = h.window.findChild<QLabel*>(QStringLiteral("ChangeNote"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    // The marks as a seller sees them, for the reviewers, once the totals line
    // has caught up with the list.
    const auto* totals = h.window.findChild<TotalsLine*>();
    ASSERT_NE(totals, nullptr);
    // The totals line lags the list, so it is polled for up to 10 seconds until it counts all
    // three rows.
    EXPECT_TRUE(QTest::qWaitFor([totals] { return totals->text().startsWith(QStringLiteral("共 3 件")); }, 10000))
        << totals->text().toStdString();
    // Beside the totals, the note gives way: every figure stays readable.
    QCoreApplication::processEvents();
    // The totals line keeps at least its wanted width and ends before the note starts, and the
    // note stays inside its parent.
    EXPECT_GE(totals->width(), totals->sizeHint().width());
    EXPECT_LE(totals->geometry().right(), note->geometry().left());
    EXPECT_LE(note->geometry().right(), note->parentWidget()->width());
    EXPECT_TRUE(note->toolTip().contains(QStringLiteral("绿底为新商品")));
    const QString shots = QStringLiteral(RONGFAN_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(shots));
    ASSERT_TRUE(h.window.grab().toImage().save(shots + QStringLiteral("/change-marks.png")));
    // Sorting goes by the numbers, not by what is shown beside them.
    h.window.List()->horizontalHeader()->setSortIndicator(deals, Qt::DescendingOrder);
    EXPECT_EQ(view->index(0, 0).data().toString(), QStringLiteral("2"));
    // The cells and the exports are the harvest's.
    EXPECT_EQ(h.window.Results()->Cell(0, deals), "25");
    const std::string csv = h.folder.filePath(QStringLiteral("list.csv")).toStdString();
    // An empty string from ExportCsv means the file was written.
    ASSERT_EQ(h.window.ExportCsv(csv), "");
    std::ifstream written(csv, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    // The file must equal the table's own cells as CSV, with no change marks in it.
    EXPECT_EQ(bytes, RowsToCsv(table.CellRows()));
    EXPECT_EQ(bytes.find("(+"), std::string::npos);
}

}  // namespace
}  // namespace rongfan
