// The list as a seller uses it: sorting by any column, the title filter, the
// totals line, the columns shown or hidden, copying rows, and the exports,
// which keep the harvest order whatever the view shows.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/AppSettings.h"
#include "app/DesktopServices.h"
#include "app/MainWindow.h"
#include "app/QtGbk.h"
#include "app/ResultList.h"
#include "app/TotalsLine.h"
#include "report/RowTables.h"

namespace rongfan {
namespace {

using testing::Gbk;

// A window whose settings live in a file of its own, so what one test shows
// or hides does not reach the next.
struct ViewHarness {
    explicit ViewHarness(std::shared_ptr<AppSettings> given = nullptr)
        : settings(given ? std::move(given)
                         : std::make_shared<AppSettings>(folder.filePath(QStringLiteral("rongfan.conf")))),
          window(nullptr, nullptr, settings) {
        window.SetFetch(testing::NoAnswer);
        window.SetClearBrowserCache([](CacheMode) {});
        window.SetBrowserFactory([] { return new testing::FakeBrowserPage; });
        window.show();
    }
    QAbstractItemModel* View() const { return window.List()->model(); }
    // The 序号 cells down the view: which harvest rows it shows, in which order.
    std::vector<int> Order() const {
        std::vector<int> order;
        for (int r = 0; r < View()->rowCount(); ++r)
            order.push_back(View()->index(r, 0).data().toInt());
        return order;
    }
    void SortBy(int column, Qt::SortOrder order) { window.List()->horizontalHeader()->setSortIndicator(column, order); }
    void Filter(const QString& text) { window.findChild<QLineEdit*>(QStringLiteral("FilterEdit"))->setText(text); }
    QString TotalsShown() {
        // The line follows the list a moment later, so a burst of rows costs one count.
        QTest::qWait(400);
        return window.Totals()->text();
    }

    QTemporaryDir folder;
    std::shared_ptr<AppSettings> settings;
    MainWindow window;
};

// Rows with every kind of cell a harvest leaves: single prices and ranges,
// empty cells, texts that are not numbers, equal numbers.
const std::vector<std::vector<std::string>> MixedRows = {
    // 序号, 标题, 摆价, 收藏量, 30天成交, 30天收货, 评价数, 网址, 图片地址
    {"1", "连衣裙 夏季 雪纺", "65.00", "120", "30", "28", "200", "http://item.taobao.com/item.htm?id=1",
     "http://img/1.jpg"},
    {"2", "T恤 男 纯棉", "276.00-856.00", "", "7", "", "15", "http://item.taobao.com/item.htm?id=2", ""},
    {"3", "连衣裙 秋季", "", "15", "", "", "", "http://item.taobao.com/item.htm?id=3", ""},
    {"4", "保温杯", "9.50", "120", "0", "0", "3", "http://item.taobao.com/item.htm?id=4", ""},
    {"5", "双肩包", "暂无报价", "1.2万", "30", "22", "40", "http://item.taobao.com/item.htm?id=5", ""},
    {"6", "雪纺衬衫", "100", "8", "120", "100", "1000", "http://item.taobao.com/item.htm?id=6", ""},
};

TEST(ListSort, NumbersAsNumbersEmptyCellsLastTiesInHarvestOrder) {
    const struct {
        ResultColumn column;
        Qt::SortOrder order;
        std::vector<int> expected;
    } cases[] = {
        // A range sorts by its low end; "暂无报价" and an empty price go last, in harvest order.
        {ResultColumn::Price, Qt::AscendingOrder, {4, 1, 6, 2, 3, 5}},
        {ResultColumn::Price, Qt::DescendingOrder, {2, 6, 1, 4, 3, 5}},
        // Two items with 120 collections keep their harvest order either way; "1.2万" is not a count.
        {ResultColumn::Collections, Qt::AscendingOrder, {6, 3, 1, 4, 2, 5}},
        {ResultColumn::Collections, Qt::DescendingOrder, {1, 4, 3, 6, 2, 5}},
        // 0 is a number, not an empty cell.
        {ResultColumn::Deals30, Qt::AscendingOrder, {4, 2, 1, 5, 6, 3}},
        {ResultColumn::Deals30, Qt::DescendingOrder, {6, 1, 5, 2, 4, 3}},
        // 10 after 9 and 1000 after 200: not the order of the texts.
        {ResultColumn::Reviews, Qt::AscendingOrder, {4, 2, 5, 1, 6, 3}},
        {ResultColumn::Index, Qt::DescendingOrder, {6, 5, 4, 3, 2, 1}},
        {ResultColumn::Received30, Qt::DescendingOrder, {6, 1, 5, 4, 2, 3}},
    };
    for (const auto& c : cases) {
        ViewHarness h;
        testing::ShowRows(h.window, "http://s.taobao.com", MixedRows);
        h.SortBy(ColumnIndex(c.column), c.order);
        EXPECT_EQ(h.Order(), c.expected) << "column " << ColumnIndex(c.column) << " order " << c.order;
        // A view only: the rows under it, the report's order and the exports keep the harvest order.
        EXPECT_EQ(h.window.Results()->Cell(0, 0), "1");
        EXPECT_EQ(h.window.Results()->Rows()[1][1], Gbk("T恤 男 纯棉"));
    }
}

TEST(ListSort, TheHarvestOrderComesBackAndLaterRowsFindTheirPlace) {
    ViewHarness h;
    auto rows = testing::ShowRows(h.window, "http://s.taobao.com", MixedRows);
    h.SortBy(ColumnIndex(ResultColumn::Price), Qt::AscendingOrder);
    // A row the harvest adds, and a cell it fills, while the view is sorted.
    const int added = rows->Results().AppendRow("7", {});
    rows->Results().SetCell(added, ColumnIndex(ResultColumn::Price), "50.00");
    rows->Results().SetCell(2, ColumnIndex(ResultColumn::Price), "1.00");
    h.window.Results()->Refresh(2, added);
    EXPECT_EQ(h.Order(), (std::vector<int>{3, 4, 7, 1, 6, 2, 5}));
    // The header menu's first item puts the harvest order back.
    QMenu* menu = h.window.List()->HeaderMenu();
    emit h.window.List()->horizontalHeader()->customContextMenuRequested(QPoint(5, 5));
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("按采集顺序排列"));
    menu->actions()[0]->trigger();
    menu->hide();
    EXPECT_EQ(h.Order(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

// A header click sorts (a counter from the highest, as a seller looks for the
// best sellers); a second click on the same header turns the order round.
TEST(ListSort, HeaderClicksSortAndReverse) {
    ViewHarness h;
    testing::ShowRows(h.window, "http://s.taobao.com", MixedRows);
    QHeaderView* header = h.window.List()->horizontalHeader();
    const int x = header->sectionViewportPosition(ColumnIndex(ResultColumn::Deals30)) + 10;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    const std::vector<int> first = h.Order();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    const std::vector<int> second = h.Order();
    EXPECT_EQ(first, (std::vector<int>{6, 1, 5, 2, 4, 3}));
    EXPECT_EQ(second, (std::vector<int>{4, 2, 1, 5, 6, 3}));
    // A price starts from the lowest.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(ColumnIndex(ResultColumn::Price)) + 10, 5));
    EXPECT_EQ(h.Order(), (std::vector<int>{4, 1, 6, 2, 3, 5}));
}

// The totals line: every row, or the rows the filter keeps. Expected values
// worked out by hand from MixedRows (a price's low end times its deals).
TEST(ListFilterAndTotals, TheLineCountsWhatTheViewShows) {
    const struct {
        const char* filter;
        std::vector<int> rows;
        const char* totals;
    } cases[] = {
        {"",
         {1, 2, 3, 4, 5, 6},
         "共 6 件 · 有30天成交 4 件 · 30天成交合计 187 · 估算30天成交额 ¥15,882.00（估算） · 价格中位数 ¥82.50"},
        {"连衣裙",
         {1, 3},
         "筛选出 2 件 · 有30天成交 1 件 · 30天成交合计 30 · 估算30天成交额 ¥1,950.00（估算） · 价格中位数 ¥65.00"},
        // Every word must be in the title, letter case ignored.
        {"雪纺  连衣裙", {1}, nullptr},
        {"t恤", {2}, nullptr},
        {"雪纺", {1, 6}, nullptr},
        {"没有这个词",
         {},
         "筛选出 0 件 · 有30天成交 0 件 · 30天成交合计 0 · 估算30天成交额 ¥0.00（估算） · 价格中位数 —"},
    };
    ViewHarness h;
    testing::ShowRows(h.window, "http://s.taobao.com", MixedRows);
    for (const auto& c : cases) {
        h.Filter(QString::fromUtf8(c.filter));
        EXPECT_EQ(h.Order(), c.rows) << c.filter;
        if (c.totals) {
            EXPECT_EQ(h.TotalsShown(), QString::fromUtf8(c.totals)) << c.filter;
        }
    }
    // Sorting a filtered view keeps the filter.
    h.Filter(QStringLiteral("雪纺"));
    h.SortBy(ColumnIndex(ResultColumn::Price), Qt::DescendingOrder);
    EXPECT_EQ(h.Order(), (std::vector<int>{6, 1}));
}

TEST(ListFilterAndTotals, TotalsTextGroupsThousands) {
    Totals totals;
    totals.items = 12345;
    totals.itemsWithDeals = 1000;
    totals.deals30 = 1234567;
    totals.estimatedTurnover = 9876543.216;
    totals.medianPrice = 1299.5;
    EXPECT_EQ(TotalsText(totals, false), QStringLiteral("共 12,345 件 · 有30天成交 1,000 件 · 30天成交合计 1,234,567 · "
                                                        "估算30天成交额 ¥9,876,543.22（估算） · 价格中位数 ¥1,299.50"));
}

// 双击 and "打开链接" open the row the user picked, wherever sorting put it.
TEST(ListSelection, OpenAndCopyActOnTheRowsBehindTheSortedView) {
    InstallShellHooks();
    testing::OpenedUrls opened;
    ViewHarness h;
    testing::ShowRows(h.window, "http://s.taobao.com", MixedRows);
    h.SortBy(ColumnIndex(ResultColumn::Deals30), Qt::DescendingOrder);  // 6, 1, 5, 2, 4, 3
    ResultList* list = h.window.List();
    const QPoint top = list->visualRect(h.View()->index(0, 1)).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, top);
    EXPECT_EQ(list->CurrentSelection(), 5);
    EXPECT_EQ(opened.urls, std::vector<QString>{QStringLiteral("http://item.taobao.com/item.htm?id=6")});

    // Several rows: a click, then a Ctrl+click further down.
    const QPoint third = list->visualRect(h.View()->index(2, 1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, third);
    EXPECT_EQ(list->SelectedRows(), (QList<int>{5, 4}));
    const QString expected = QStringLiteral("序号\t标题\t摆价\t收藏量\t30天成交\t30天收货\t评价数\n"
                                            "6\t雪纺衬衫\t100\t8\t120\t100\t1000\n"
                                            "5\t双肩包\t暂无报价\t1.2万\t30\t22\t40\n");
    EXPECT_EQ(list->SelectionAsText(), expected);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    // The popup copies the item addresses and the picture addresses.
    const auto action = [list](const char* text) -> QAction* {
        for (QAction* a : list->ContextMenu()->actions())
            if (a->text() == QString::fromUtf8(text)) return a;
        return nullptr;
    };
    ASSERT_TRUE(action("复制商品网址") && action("复制图片地址") && action("复制选中行"));
    action("复制商品网址")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("http://item.taobao.com/item.htm?id=6\nhttp://item.taobao.com/item.htm?id=5"));
    list->selectRow(1);  // item 1, the one with a picture
    action("复制图片地址")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("http://img/1.jpg"));
}

TEST(ListColumns, AnyColumnShownOrHiddenFromTheHeaderAndRemembered) {
    QTemporaryDir folder;
    auto settings = std::make_shared<AppSettings>(folder.filePath(QStringLiteral("rongfan.conf")));
    const auto toggle = [](MainWindow& w, const char* title) {
        ResultList* list = w.List();
        emit list->horizontalHeader()->customContextMenuRequested(QPoint(5, 5));
        for (QAction* a : list->HeaderMenu()->actions())
            if (a->text() == QString::fromUtf8(title)) a->trigger();
        list->HeaderMenu()->hide();
    };
    {
        ViewHarness h(settings);
        testing::ShowRows(h.window, "http://s.taobao.com", MixedRows);
        EXPECT_EQ(h.window.List()->ColumnWidth(7), 0);
        toggle(h.window, "网址");
        EXPECT_GT(h.window.List()->ColumnWidth(7), 100);
        toggle(h.window, "评价数");
        EXPECT_EQ(h.window.List()->ColumnWidth(6), 0);
        // Copying follows what is shown.
        h.window.List()->selectRow(0);
        EXPECT_EQ(h.window.List()->SelectionAsText().section(QLatin1Char('\n'), 0, 0),
                  QStringLiteral("序号\t标题\t摆价\t收藏量\t30天成交\t30天收货\t网址"));
    }
    // A later window, as the next start of the program.
    ViewHarness again(settings);
    EXPECT_GT(again.window.List()->ColumnWidth(7), 100);
    EXPECT_EQ(again.window.List()->ColumnWidth(6), 0);
}

// A Tmall shop's list hides the two 30-day columns at first; shown once, they
// stay shown for the next Tmall list, and a Taobao list is not affected.
TEST(ListColumns, TmallThirtyDayColumnsHiddenAtFirstButAtHand) {
    QTemporaryDir folder;
    auto settings = std::make_shared<AppSettings>(folder.filePath(QStringLiteral("rongfan.conf")));
    ViewHarness h(settings);
    const auto showKind = [&h](ShopKind kind) {
        auto rows = std::make_shared<SearchState>();
        rows->SetBaseAddress(kind == ShopKind::TmallShop ? "http://s.tmall.com" : "http://s.taobao.com");
        rows->SetKind(kind);
        rows->Results().AppendRow("1", {});
        rows->Results().SetCell(0, 4, "77");
        h.window.ShowStoredResults(rows);
    };
    showKind(ShopKind::TmallShop);
    EXPECT_EQ(h.window.List()->ColumnWidth(4), 0);
    EXPECT_EQ(h.window.List()->ColumnWidth(5), 0);
    const int titleHidden = h.window.List()->ColumnWidth(1);
    emit h.window.List()->horizontalHeader()->customContextMenuRequested(QPoint(5, 5));
    for (QAction* a : h.window.List()->HeaderMenu()->actions())
        if (a->text() == QStringLiteral("30天成交")) a->trigger();
    h.window.List()->HeaderMenu()->hide();
    EXPECT_EQ(h.window.List()->ColumnWidth(4), 90);
    EXPECT_EQ(h.window.List()->ColumnWidth(1), titleHidden - 90) << "the title gives the room";
    EXPECT_EQ(h.View()->index(0, 4).data().toString(), QStringLiteral("77"));
    showKind(ShopKind::TaobaoShop);
    EXPECT_EQ(h.window.List()->ColumnWidth(5), 90);
    showKind(ShopKind::TmallShop);
    EXPECT_EQ(h.window.List()->ColumnWidth(4), 90);
    EXPECT_EQ(h.window.List()->ColumnWidth(5), 0);
}

// 序号 shows its number whole however long the list is.
TEST(ListColumns, TheNumberColumnFitsTheLongestNumber) {
    ViewHarness h;
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 16000; ++i)
        rows.push_back({std::to_string(i)});
    auto state = testing::ShowRows(h.window, "http://s.taobao.com", {});
    for (const auto& row : rows)
        state->Results().AppendRow(row[0], {});
    h.window.ShowStoredResults(state);
    ResultList* list = h.window.List();
    const int needed = list->fontMetrics().horizontalAdvance(QStringLiteral("16000"));
    EXPECT_GT(list->ColumnWidth(0), needed);
    list->scrollToBottom();
    const QModelIndex last = h.View()->index(15999, 0);
    EXPECT_EQ(last.data().toString(), QStringLiteral("16000"));
    EXPECT_GE(list->visualRect(last).width(), needed);
}

// The CSV export is the CLI's, rows in harvest order, whatever the view shows.
TEST(ListExports, CsvKeepsTheHarvestOrderAndEveryRow) {
    ViewHarness h;
    testing::ShowRows(h.window, "http://s.taobao.com", MixedRows);
    h.SortBy(ColumnIndex(ResultColumn::Price), Qt::DescendingOrder);
    h.Filter(QStringLiteral("雪纺"));
    const std::string path = h.folder.filePath(QStringLiteral("列表.csv")).toStdString();
    ASSERT_EQ(h.window.ExportCsv(path), "");
    std::ifstream file(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, RowsToCsv(h.window.Results()->Rows()));
    EXPECT_LT(written.find("65.00"), written.find("276.00-856.00"));
    // A folder that cannot be written says why.
    EXPECT_NE(h.window.ExportCsv("/nonexistent-folder/x.csv"), "");
}

// The workbook, read back as a spreadsheet program reads it: the harvest
// order whatever the view shows, numbers typed as numbers, a range as text.
TEST(ListExports, XlsxKeepsTheHarvestOrderWithNumbersAsNumbers) {
    ViewHarness h;
    testing::ShowRows(h.window, "http://s.taobao.com", MixedRows);
    h.SortBy(ColumnIndex(ResultColumn::Price), Qt::DescendingOrder);
    h.Filter(QStringLiteral("雪纺"));
    const QString path = h.folder.filePath(QStringLiteral("列表.xlsx"));
    ASSERT_EQ(h.window.ExportXlsx(path.toStdString()), "");

    QProcess reader;
    reader.start(QStringLiteral(RONGFAN_PYTHON), {QStringLiteral(RONGFAN_READ_XLSX), path});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject sheet =
        QJsonDocument::fromJson(reader.readAllStandardOutput()).object()[QStringLiteral("sheets")][0].toObject();
    EXPECT_EQ(sheet[QStringLiteral("rows")].toInt(), 1 + static_cast<int>(MixedRows.size()));
    QJsonObject cells;
    for (const QJsonValue cell : sheet[QStringLiteral("cells")].toArray())
        cells[cell[QStringLiteral("ref")].toString()] = cell;
    const struct {
        const char* ref;
        QJsonValue value;
        const char* type;
    } expected[] = {
        {"A2", 1, "n"},  {"B2", QStringLiteral("连衣裙 夏季 雪纺"), "s"}, {"C2", 65, "n"},
        {"C3", QStringLiteral("276.00-856.00"), "s"}, {"A7", 6, "n"}, {"G7", 1000, "n"},
    };
    for (const auto& c : expected) {
        const QJsonObject cell = cells[QString::fromLatin1(c.ref)].toObject();
        EXPECT_EQ(cell[QStringLiteral("value")], c.value) << c.ref;
        EXPECT_EQ(cell[QStringLiteral("type")].toString(), QString::fromLatin1(c.type)) << c.ref;
    }
    // A file that cannot be written says why, in the user's words.
    const std::string missing = h.window.ExportXlsx("/nonexistent-folder/x.xlsx");
    EXPECT_NE(missing.find("不存在"), std::string::npos) << missing;
}

}  // namespace
}  // namespace rongfan
