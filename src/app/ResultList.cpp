/*
 * A table view over a ResultModel through a ResultSortModel, so view rows differ from model rows
 * and every selection read maps them with SourceRow. A hidden column is a width of zero.
 * m_shownWidths remembers each column's last nonzero width, so showing a column again restores it.
 * m_programmatic counts programmatic resizes in progress, so that only user drags and header-menu
 * toggles emit ColumnsChosen. The view also has a row context menu for opening and copying, and a
 * header menu, rebuilt on each request, for toggling columns and going back to the harvest order.
 */
#include "app/ResultList.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopeGuard>

#include "app/DesktopTexts.h"
#include "app/QtGbk.h"

namespace rongfan {
namespace {
// The popup opens a little right of and below the pointer.
constexpr QPoint MenuOffset{3, 3};
// Widths for the columns that start hidden, when the user first shows them.
constexpr int AddressWidth = 260;
constexpr int ThumbnailWidth = 70;

bool validColumn(int column) {
    // ViewColumns can exceed ResultModel::Columns; the extra columns, such as the thumbnail, exist
    // only in the view.
    return column >= 0 && column < ResultModel::ViewColumns;
}

// A cell on one line of a tab-separated text.
QString flat(QString text) {
    // Tabs and line breaks become spaces, so a cell cannot split a row or a column of the copied
    // text.
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
    return text;
}

}  // namespace

ResultList::ResultList(QWidget* parent)
    : QTableView(parent), m_model(new ResultModel(this)), m_sorted(new ResultSortModel(m_model, this)),
      m_menu(new QMenu(this)), m_headerMenu(new QMenu(this)) {
    setObjectName(QStringLiteral("ResultList"));
    setModel(m_sorted);

    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setMouseTracking(false);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    // Icons 4 px shorter than the thumbnail row leave a margin inside the row.
    setIconSize(QSize(ThumbnailRowHeight - 4, ThumbnailRowHeight - 4));
    // Text stays black on white whatever the desktop theme says.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);

    QHeaderView* rows = verticalHeader();
    rows->setVisible(false);
    rows->setMinimumSectionSize(0);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(RowHeight);

    QHeaderView* columns = horizontalHeader();
    columns->setMinimumSectionSize(0);
    columns->setSectionsClickable(true);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < ResultModel::ViewColumns; ++c) {
        // Columns past ResultModel::Columns, or with a default width of 0, start hidden.
        // m_shownWidths still gets a width for them: 70 for the thumbnail, 260 for any other.
        const int width = c < ResultModel::Columns ? ResultColumns()[static_cast<std::size_t>(c)].defaultWidth : 0;
        const int whenShown = c == ResultModel::ThumbnailColumn ? ThumbnailWidth : AddressWidth;
        m_shownWidths.push_back(width > 0 ? width : whenShown);
        SetColumnWidth(c, width);
    }
    // The thumbnail sits beside the number, where the eye starts a row.
    columns->moveSection(columns->visualIndex(ResultModel::ThumbnailColumn), 1);
    // The harvest order until the user clicks a header; a click sorts, a
    // second click turns the order round.
    setSortingEnabled(true);
    // Section -1 means no sort column. ClearSort puts the rows back in harvest order, since
    // turning sorting on can sort at once.
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    m_sorted->ClearSort();
    connect(columns, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // Only positive sizes are remembered, so hiding a column, which sets its size to 0, keeps
        // the width it had.
        if (size > 0 && validColumn(column)) m_shownWidths[column] = size;
        // Resizes made by SetColumnWidth or SetShownWidths run with m_programmatic above 0 and are
        // not reported as the user's choice.
        if (m_programmatic == 0 && size > 0) emit ColumnsChosen();
    });

    m_menu->setObjectName(QStringLiteral("ResultContextMenu"));
    QAction* open = m_menu->addAction(desktop::OpenLinkText());
    connect(open, &QAction::triggered, this, &ResultList::OpenRequested);
    m_menu->addSeparator();
    QAction* copy = m_menu->addAction(QStringLiteral("复制选中行"));
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, &ResultList::CopySelection);
    connect(m_menu->addAction(QStringLiteral("复制商品网址")), &QAction::triggered, this,
            [this] { CopyColumnOfSelection(ColumnIndex(ResultColumn::Url)); });
    connect(m_menu->addAction(QStringLiteral("复制图片地址")), &QAction::triggered, this,
            [this] { CopyColumnOfSelection(ColumnIndex(ResultColumn::Picture)); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &ResultList::showMenu);

    m_headerMenu->setObjectName(QStringLiteral("ColumnMenu"));
    columns->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(columns, &QWidget::customContextMenuRequested, this, &ResultList::showHeaderMenu);
}

int ResultList::ColumnWidth(int column) const {
    if (!validColumn(column) || isColumnHidden(column)) return 0;
    return horizontalHeader()->sectionSize(column);
}

void ResultList::SetColumnWidth(int column, int width) {
    if (!validColumn(column)) return;
    ++m_programmatic;
    // The guard undoes the count on the early return for a hidden column as well.
    const auto done = qScopeGuard([this] { --m_programmatic; });
    if (width <= 0) {
        setColumnHidden(column, true);
        return;
    }
    setColumnHidden(column, false);
    horizontalHeader()->resizeSection(column, width);
}

int ResultList::ShownWidth(int column) const {
    return validColumn(column) ? m_shownWidths[column] : 0;
}

QList<bool> ResultList::ShownColumns() const {
    QList<bool> shown;
    for (int c = 0; c < ResultModel::ViewColumns; ++c)
        shown.push_back(!isColumnHidden(c));
    return shown;
}

void ResultList::SetShownColumns(const QList<bool>& shown) {
    for (int c = 0; c < ResultModel::ViewColumns && c < shown.size(); ++c) {
        // Columns already in the wanted state are left alone, so their current widths are not
        // replaced by the remembered ones.
        if (shown[c] == !isColumnHidden(c)) continue;
        SetColumnWidth(c, shown[c] ? m_shownWidths[c] : 0);
    }
    // Rows take the thumbnail height only while the thumbnail column is shown.
    verticalHeader()->setDefaultSectionSize(ThumbnailsShown() ? ThumbnailRowHeight : RowHeight);
}

QList<int> ResultList::ShownWidths() const {
    return m_shownWidths;
}

void ResultList::SetShownWidths(const QList<int>& widths) {
    ++m_programmatic;
    const auto done = qScopeGuard([this] { --m_programmatic; });
    for (int c = 0; c < ResultModel::ViewColumns && c < widths.size(); ++c) {
        // A width of 0 or less in the list leaves that column's remembered width as it is; a
        // hidden column only has its width remembered.
        if (widths[c] <= 0) continue;
        m_shownWidths[c] = widths[c];
        if (!isColumnHidden(c)) horizontalHeader()->resizeSection(c, widths[c]);
    }
}

int ResultList::CurrentSelection() const {
    const QModelIndex current = currentIndex();
    // Prefers the current cell when its row is selected; otherwise the first selected row on
    // screen. The result is a model row, or -1 when nothing is selected.
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), {}))
        return m_sorted->SourceRow(current.row());
    const QList<int> selected = SelectedRows();
    return selected.isEmpty() ? -1 : selected.front();
}

QList<int> ResultList::SelectedRows() const {
    QList<int> viewRows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        viewRows.push_back(index.row());
    // Sorted as view rows before mapping, so the result follows the order on screen rather than
    // the model's order.
    std::sort(viewRows.begin(), viewRows.end());
    QList<int> rows;
    for (int row : viewRows)
        rows.push_back(m_sorted->SourceRow(row));
    return rows;
}

QString ResultList::SelectionAsText() const {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) return {};
    QList<int> shown;  // in the order the user sees them
    const QHeaderView* header = horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        const int column = header->logicalIndex(v);
        // Only model columns, in the order on screen; view-only columns such as the thumbnail are
        // left out.
        if (column < ResultModel::Columns && !isColumnHidden(column)) shown.push_back(column);
    }
    QString text;
    QStringList line;
    for (int column : shown)
        line.push_back(m_model->headerData(column, Qt::Horizontal).toString());
    // The header line comes first, so two selected rows give three lines, each ended by a line
    // break.
    text += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int row : rows) {
        line.clear();
        for (int column : shown)
            line.push_back(flat(FromGbk(m_model->Cell(row, column))));
        text += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void ResultList::CopySelection() const {
    const QString text = SelectionAsText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void ResultList::CopyColumnOfSelection(int column) const {
    QStringList lines;
    for (int row : SelectedRows()) {
        const QString cell = FromGbk(m_model->Cell(row, column));
        // Empty cells are skipped, so the clipboard gets no blank lines.
        if (!cell.isEmpty()) lines.push_back(cell);
    }
    if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void ResultList::SetThumbnailsShown(bool shown) {
    QList<bool> columns = ShownColumns();
    columns[ResultModel::ThumbnailColumn] = shown;
    SetShownColumns(columns);
}

void ResultList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler runs first, so the selection already holds the clicked row when
    // OpenRequested is emitted.
    QTableView::mouseDoubleClickEvent(event);
    // Anywhere on the list, like the list's own double-click notification; the
    // selected row decides what opens.
    if (event->button() == Qt::LeftButton) emit OpenRequested();
}

void ResultList::keyPressEvent(QKeyEvent* event) {
    // Copy is handled here so the clipboard gets the tab-separated rows rather than the table
    // view's own copy.
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ResultList::showMenu(const QPoint& position) {
    m_menu->popup(viewport()->mapToGlobal(position) + MenuOffset);
}

void ResultList::showHeaderMenu(const QPoint& position) {
    // Rebuilt each time, so titles and check marks match the columns as they are now.
    m_headerMenu->clear();
    QHeaderView* header = horizontalHeader();
    QAction* harvestOrder = m_headerMenu->addAction(QStringLiteral("按采集顺序排列"));
    // Enabled only while some column is sorted, since harvest order is then not what is shown.
    harvestOrder->setEnabled(header->sortIndicatorSection() >= 0 && header->sortIndicatorSection() < header->count());
    connect(harvestOrder, &QAction::triggered, this, [header] { header->setSortIndicator(-1, Qt::AscendingOrder); });
    m_headerMenu->addSeparator();
    // Toggles are listed in the order on screen; each action's data holds its model column.
    for (int v = 0; v < header->count(); ++v) {
        const int column = header->logicalIndex(v);
        QAction* toggle = m_headerMenu->addAction(m_model->headerData(column, Qt::Horizontal).toString());
        toggle->setCheckable(true);
        toggle->setChecked(!isColumnHidden(column));
        toggle->setData(column);
        connect(toggle, &QAction::toggled, this, [this, column](bool on) {
            QList<bool> shown = ShownColumns();
            shown[column] = on;
            SetShownColumns(shown);
            // Emitted here because hiding sets the size to 0, which the resize handler does not
            // report, and showing resizes with m_programmatic raised.
            emit ColumnsChosen();
        });
    }
    m_headerMenu->popup(header->viewport()->mapToGlobal(position));
}

}  // namespace rongfan
