/*
 * Lists the recorded runs from the history file in a table, for the current shop or for all shops.
 * The user can open one run in the main list or compare two runs of one shop. Each Reload and each
 * comparison opens its own store from the file, so the table shows what the file held at the last
 * Reload. Run ids and shop addresses are kept on each row's first cell under two item roles;
 * SelectedRuns and selectionChanged read them back to enable the Open and Compare buttons.
 */
#include "app/HistoryWindow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/ComparisonWindow.h"
#include "app/HistoryAccess.h"

namespace rongfan {
namespace {

// Item data roles on the first cell of each row: the run's id and its shop's base address, which
// decide what Open and Compare act on.
constexpr int RunIdRole = Qt::UserRole + 1;
constexpr int ShopRole = Qt::UserRole + 2;

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // The tooltip repeats the text, so that cut-off shop names and reasons can still be read.
    item->setToolTip(text);
    return item;
}

}  // namespace

HistoryWindow::HistoryWindow(std::string file, std::function<std::string()> currentShop, QWidget* parent)
    : QDialog(parent), m_file(std::move(file)), m_currentShop(std::move(currentShop)), m_scope(new QComboBox(this)),
      m_runs(new QTableWidget(0, 7, this)), m_note(new QLabel(this)),
      m_open(new QPushButton(QStringLiteral("在列表中打开"), this)),
      m_compare(new QPushButton(QStringLiteral("比较两次"), this)) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("历史记录"));
    resize(760, 460);

    m_scope->setObjectName(QStringLiteral("HistoryScope"));
    m_scope->addItem(QStringLiteral("当前店铺"));
    m_scope->addItem(QStringLiteral("全部店铺"));
    // Connected after the two items are added, so filling the box does not call Reload before the
    // table is set up. Reload runs once at the end of the constructor instead.
    connect(m_scope, &QComboBox::currentIndexChanged, this, &HistoryWindow::Reload);
    auto* refresh = new QPushButton(QStringLiteral("刷新"), this);
    connect(refresh, &QPushButton::clicked, this, &HistoryWindow::Reload);

    m_runs->setObjectName(QStringLiteral("HistoryRuns"));
    m_runs->setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("店铺"), QStringLiteral("开始时间"),
                                       QStringLiteral("状态"), QStringLiteral("商品数"), QStringLiteral("已取得"),
                                       QStringLiteral("说明")});
    m_runs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_runs->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Extended selection lets the user pick two rows with Ctrl or Shift for a comparison.
    m_runs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_runs->verticalHeader()->setVisible(false);
    m_runs->horizontalHeader()->setStretchLastSection(true);
    m_runs->setColumnWidth(0, 50);
    m_runs->setColumnWidth(1, 200);
    m_runs->setColumnWidth(2, 130);
    connect(m_runs, &QTableWidget::itemSelectionChanged, this, &HistoryWindow::selectionChanged);
    // A double-click opens that row's run, whatever else is selected.
    connect(m_runs, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { emit OpenRun(m_runs->item(row, 0)->data(RunIdRole).toLongLong()); });

    m_open->setObjectName(QStringLiteral("OpenRunButton"));
    m_open->setToolTip(QStringLiteral("把这次分析的商品显示在主窗口的列表中"));
    connect(m_open, &QPushButton::clicked, this, [this] {
        const std::vector<std::int64_t> runs = SelectedRuns();
        // The button is enabled only for one selected row, but the count is checked again here.
        if (runs.size() == 1) emit OpenRun(runs.front());
    });
    m_compare->setObjectName(QStringLiteral("CompareButton"));
    m_compare->setToolTip(QStringLiteral("选中同一店铺的两次分析：新上架、已下架和有变化的商品"));
    connect(m_compare, &QPushButton::clicked, this, &HistoryWindow::CompareSelected);
    m_note->setObjectName(QStringLiteral("HistoryNote"));
    m_note->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("显示："), this));
    top->addWidget(m_scope);
    top->addStretch(1);
    top->addWidget(refresh);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_open);
    buttons->addWidget(m_compare);
    buttons->addStretch(1);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_runs, 1);
    layout->addWidget(m_note);
    layout->addLayout(buttons);
    Reload();
}

void HistoryWindow::Reload() {
    m_runs->setRowCount(0);
    const std::string shop = m_currentShop ? m_currentShop() : std::string();
    // The per-shop view applies only when a current shop is known. With an empty shop, the list
    // shows all shops even if the box says current shop.
    const bool oneShop = m_scope->currentIndex() == 0 && !shop.empty();
    HistoryRead read = OpenHistory(m_file);
    // No store means either that there is no file yet (empty problem, shown as a hint that
    // searches get recorded) or a read error, which is shown as it is.
    if (!read.store) {
        m_note->setText(read.problem.isEmpty() ? QStringLiteral("还没有历史记录：每次搜索都会记录在这里。")
                                               : read.problem);
        // Every exit path recomputes the buttons, because the rows were just cleared.
        selectionChanged();
        return;
    }
    auto runs = oneShop ? read.store->ListRuns(shop) : read.store->ListRuns();
    if (!runs) {
        m_note->setText(QString::fromStdString(runs.error().chinese));
        selectionChanged();
        return;
    }
    m_runs->setRowCount(static_cast<int>(runs->size()));
    int r = 0;
    for (const history::RunInfo& run : *runs) {
        QTableWidgetItem* id = cell(QString::number(run.id));
        id->setData(RunIdRole, static_cast<qlonglong>(run.id));
        id->setData(ShopRole, QString::fromStdString(run.shopBase));
        m_runs->setItem(r, 0, id);
        // A shop with a title shows as the title followed by its base address in full-width
        // brackets; a shop without one shows only the address.
        const QString shopText = run.shopTitle.empty()
                                     ? QString::fromStdString(run.shopBase)
                                     : QString::fromStdString(run.shopTitle) + QStringLiteral("（") +
                                           QString::fromStdString(run.shopBase) + QStringLiteral("）");
        m_runs->setItem(r, 1, cell(shopText));
        m_runs->setItem(r, 2, cell(LocalTimeShown(run.started)));
        m_runs->setItem(r, 3, cell(StatusText(run.status)));
        // An unknown item count stays blank rather than showing zero.
        m_runs->setItem(r, 4, cell(run.items ? QString::number(*run.items) : QString()));
        m_runs->setItem(r, 5, cell(QString::number(run.rows)));
        m_runs->setItem(r, 6, cell(QString::fromStdString(run.reason)));
        ++r;
    }
    const QString where = oneShop ? QString::fromStdString(shop) : QStringLiteral("全部店铺");
    m_note->setText(runs->empty() ? QStringLiteral("%1还没有历史记录。").arg(where)
                                  : QStringLiteral("%1：%2 次分析。选中一次打开到列表，选中同一店铺的两次进行比较。")
                                        .arg(where)
                                        .arg(runs->size()));
    selectionChanged();
}

std::vector<std::int64_t> HistoryWindow::SelectedRuns() const {
    std::vector<std::int64_t> runs;
    // Rows are visited from top to bottom, so the ids come in table order, not in the order the
    // user clicked them.
    for (int r = 0; r < m_runs->rowCount(); ++r)
        if (m_runs->item(r, 0)->isSelected()) runs.push_back(m_runs->item(r, 0)->data(RunIdRole).toLongLong());
    return runs;
}

void HistoryWindow::selectionChanged() {
    QStringList shops;
    for (int r = 0; r < m_runs->rowCount(); ++r)
        if (m_runs->item(r, 0)->isSelected()) shops.push_back(m_runs->item(r, 0)->data(ShopRole).toString());
    m_open->setEnabled(shops.size() == 1);
    // Compare needs exactly two selected rows with the same shop address; any other selection
    // disables it.
    m_compare->setEnabled(shops.size() == 2 && shops[0] == shops[1]);
}

void HistoryWindow::CompareSelected() {
    std::vector<std::int64_t> runs = SelectedRuns();
    if (runs.size() != 2) return;
    HistoryRead read = OpenHistory(m_file);
    // An unreadable or missing file makes the button do nothing, and no note is shown.
    if (!read.store) return;
    // The list is newest first: the later run is the first selected.
    auto newer = read.store->FindRun(runs[0]);
    auto older = read.store->FindRun(runs[1]);
    // Changes gets the lower row's run first and the upper row's run second, matching the older
    // and newer runs passed to the window.
    auto changes = read.store->Changes(runs[1], runs[0]);
    if (!newer || !older || !changes) {
        // The note shows the first failure in this order: newer run, older run, then changes.
        m_note->setText(QString::fromStdString((!newer   ? newer.error()
                                                : !older ? older.error()
                                                         : changes.error())
                                                   .chinese));
        return;
    }
    auto* window = new ComparisonWindow(*older, *newer, *changes, this);
    // The window is a child of this dialog, shown without blocking and deleted when closed, so
    // several comparisons can stay open at once.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

}  // namespace rongfan
