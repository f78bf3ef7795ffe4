/*
 * Shows how two runs of one shop differ, in three tabs: items added, items removed, and items
 * whose numbers changed. Each row keeps the item's address on its title cell, and a double-click
 * opens that address in the user's browser. Changed cells read "old → new" and, when the history
 * gives a difference, add a signed delta.
 */
#include "app/ComparisonWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/HistoryAccess.h"
#include "host/Host.h"

namespace rongfan {
namespace {

// A role above Qt::UserRole, so it does not clash with the text and tooltip the cell also holds.
constexpr int AddressRole = Qt::UserRole + 1;

QTableWidget* makeTable(const QStringList& headers, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    // The title column stretches to take the spare width; the number columns keep their header
    // size.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Rows stay in the order the history gives them; Qt sorting would also move rows while setItem
    // fills them.
    table->setSortingEnabled(false);
    QObject::connect(table, &QTableWidget::cellDoubleClicked, table, [table](int row, int) {
        // Reads the address from column 0 of the clicked row; a row whose address is empty opens
        // nothing.
        const QString address = table->item(row, 0)->data(AddressRole).toString();
        if (!address.isEmpty()) OpenInBrowser(address.toStdString());
    });
    return table;
}

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // The tooltip repeats the full text, so a long title cut off by the column stays readable.
    item->setToolTip(text);
    return item;
}

QTableWidgetItem* cell(const std::string& utf8) {
    return cell(QString::fromStdString(utf8));
}

void addItemRows(QTableWidget* table, const std::vector<history::RecordedRow>& rows) {
    using history::HistoryCell;
    // The row count is set first, because setItem places cells only into rows that already exist.
    table->setRowCount(static_cast<int>(rows.size()));
    int r = 0;
    for (const history::RecordedRow& row : rows) {
        QTableWidgetItem* title = cell(row.cell(HistoryCell::Title));
        // The item's address rides on the title cell for the double-click handler.
        title->setData(AddressRole, QString::fromStdString(row.cell(HistoryCell::Url)));
        table->setItem(r, 0, title);
        table->setItem(r, 1, cell(row.cell(HistoryCell::Price)));
        table->setItem(r, 2, cell(row.cell(HistoryCell::Collections)));
        table->setItem(r, 3, cell(row.cell(HistoryCell::Deals30)));
        table->setItem(r, 4, cell(row.cell(HistoryCell::Reviews)));
        ++r;
    }
}

// "120 → 132 (+12)", or the two texts when they are not both numbers.
template <class Change> QString movement(const std::optional<Change>& change) {
    // A field without a change record gets an empty cell.
    if (!change) return {};
    QString text =
        QString::fromStdString(change->oldText) + QStringLiteral(" → ") + QString::fromStdString(change->newText);
    return text;
}

QString countMovement(const std::optional<history::CountChange>& change) {
    QString text = movement(change);
    // A positive delta gets an explicit "+"; a negative one brings its own minus, so 120 to 132
    // reads "120 → 132 (+12)".
    if (change && change->delta)
        text += QStringLiteral(" (%1%2)").arg(*change->delta > 0 ? QStringLiteral("+") : QString()).arg(*change->delta);
    return text;
}

QString priceMovement(const std::optional<history::PriceChange>& change) {
    QString text = movement(change);
    if (change && change->lowDelta)
        text += QStringLiteral(" (%1%2)")
                    .arg(*change->lowDelta > 0 ? QStringLiteral("+") : QString())
                    .arg(*change->lowDelta, 0, 'f', 2);
    return text;
}

}  // namespace

ComparisonWindow::ComparisonWindow(const history::RunInfo& older, const history::RunInfo& newer,
                                   const history::RunChanges& changes, QWidget* parent)
    : QDialog(parent), m_tabs(new QTabWidget(this)) {
    setObjectName(QStringLiteral("ComparisonWindow"));
    setWindowTitle(QStringLiteral("两次分析的比较"));
    resize(820, 520);
    const QStringList itemHeaders = {QStringLiteral("标题"), QStringLiteral("摆价"), QStringLiteral("收藏量"),
                                     QStringLiteral("30天成交"), QStringLiteral("评价数")};
    m_added = makeTable(itemHeaders, this);
    m_added->setObjectName(QStringLiteral("AddedItems"));
    addItemRows(m_added, changes.added);
    m_removed = makeTable(itemHeaders, this);
    m_removed->setObjectName(QStringLiteral("RemovedItems"));
    addItemRows(m_removed, changes.removed);
    // Only the changed table has the 30天收货 column, since only ChangedItem carries received30.
    m_changed = makeTable({QStringLiteral("标题"), QStringLiteral("摆价"), QStringLiteral("收藏量"),
                           QStringLiteral("30天成交"), QStringLiteral("30天收货"), QStringLiteral("评价数")},
                          this);
    m_changed->setObjectName(QStringLiteral("ChangedItems"));
    m_changed->setRowCount(static_cast<int>(changes.changed.size()));
    int r = 0;
    for (const history::ChangedItem& item : changes.changed) {
        QTableWidgetItem* title = cell(item.title);
        title->setData(AddressRole, QString::fromStdString(item.url));
        m_changed->setItem(r, 0, title);
        m_changed->setItem(r, 1, cell(priceMovement(item.price)));
        m_changed->setItem(r, 2, cell(countMovement(item.collections)));
        m_changed->setItem(r, 3, cell(countMovement(item.deals30)));
        m_changed->setItem(r, 4, cell(countMovement(item.received30)));
        m_changed->setItem(r, 5, cell(countMovement(item.reviews)));
        ++r;
    }
    // Each tab's label carries its row count; the changed tab also shows how many of those changed
    // in price.
    m_tabs->addTab(m_added, QStringLiteral("新上架（%1）").arg(changes.added.size()));
    m_tabs->addTab(m_removed, QStringLiteral("已下架（%1）").arg(changes.removed.size()));
    m_tabs->addTab(m_changed,
                   QStringLiteral("有变化（%1，其中价格 %2）").arg(changes.changed.size()).arg(changes.priceChanged));

    // The first arg call fills %1 and %2 with the newer run's shop and the older start time; the
    // next three fill the older id, the newer start time and the newer id in order.
    auto* heading = new QLabel(QStringLiteral("%1：%2（编号 %3）→ %4（编号 %5）。双击一行打开商品页。")
                                   .arg(QString::fromStdString(newer.shopBase), LocalTimeShown(older.started))
                                   .arg(older.id)
                                   .arg(LocalTimeShown(newer.started))
                                   .arg(newer.id),
                               this);
    heading->setObjectName(QStringLiteral("ComparisonHeading"));
    heading->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_tabs, 1);
}

}  // namespace rongfan
