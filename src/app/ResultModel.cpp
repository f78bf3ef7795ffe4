/*
 * Serves one run's result table to Qt views as ViewColumns columns: the stored ones, decoded from
 * GBK, and a thumbnail column filled from a ThumbnailSource. The view's row count, m_shown, moves
 * only in SetSource and Refresh, so rows a worker appends stay unseen until the next Refresh
 * announces them in one insert. When a baseline is set, a row whose item id the baseline lacks is
 * new (background and NewItemRole), and the Price to Reviews cells of a known item get a suffix, a
 * tooltip line and a colour from ChangeOfCell. SortKeyRole hands ResultSortModel typed keys.
 */
#include "app/ResultModel.h"

#include <QBrush>
#include <QColor>

#include "app/QtGbk.h"

namespace rongfan {
namespace {

// The thumbnail column has no entry in ResultColumns, so it is centred both ways; every other
// column is centred vertically and left-aligned or centred horizontally as its ColumnInfo says.
Qt::Alignment alignmentOf(int column) {
    if (column >= ResultModel::Columns) return Qt::AlignCenter;
    const ColumnInfo& info = ResultColumns()[static_cast<std::size_t>(column)];
    return (info.alignment == ColumnAlignment::Centre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

// Relies on Price through Reviews being consecutive in the column order; only these cells are
// compared with the baseline.
bool isChangeColumn(int column) {
    return column >= ColumnIndex(ResultColumn::Price) && column <= ColumnIndex(ResultColumn::Reviews);
}

const QColor NewItemBackground(0xE6, 0xF4, 0xEA);
const QColor RiseText(0x1B, 0x7F, 0x3B);
const QColor FallText(0xC6, 0x28, 0x28);

}  // namespace

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {}

int ResultModel::rowCount(const QModelIndex& parent) const {
    // Answers m_shown, not the table's count, so the view never reaches a row it was not told of
    // through beginInsertRows.
    return parent.isValid() ? 0 : m_shown;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ViewColumns;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    // Rows past m_shown exist in the table but not yet for the view, so they get nothing.
    if (!index.isValid() || index.row() >= m_shown || index.column() >= ViewColumns) return {};
    const int row = index.row();
    const int column = index.column();
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignmentOf(column));
    if (role == NewItemRole) return isNew(row);
    if (role == Qt::BackgroundRole) return isNew(row) ? QVariant(QBrush(NewItemBackground)) : QVariant();
    if (column == ThumbnailColumn) {
        // Without a source, or with an empty picture address, the cell has no picture; a null
        // pixmap means the loader has none yet, and ThumbnailsChanged draws the column again once
        // one arrives.
        if (role != Qt::DecorationRole || !m_thumbnails) return {};
        const std::string address = Cell(row, ColumnIndex(ResultColumn::Picture));
        if (address.empty()) return {};
        const QPixmap picture = m_thumbnails->Thumbnail(address);
        return picture.isNull() ? QVariant() : QVariant(picture);
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        const std::string cell = Cell(row, column);
        QString text = FromGbk(cell);
        // Only change columns look up the baseline; for the rest `earlier` stays null and the
        // plain text is returned.
        const ItemNumbers* earlier = isChangeColumn(column) ? before(row) : nullptr;
        if (earlier) {
            if (const auto change = ChangeOfCell(static_cast<ResultColumn>(column), cell, *earlier)) {
                if (role == Qt::DisplayRole) return text + change->suffix;
                return text + QStringLiteral("\n上次分析时：") + change->before;
            }
        }
        // The new-item note goes only on the columns up to Title.
        if (role == Qt::ToolTipRole && isNew(row) && column <= ColumnIndex(ResultColumn::Title))
            return text + QStringLiteral("\n新商品：上次分析时没有");
        return text;
    }
    case Qt::ForegroundRole: {
        const ItemNumbers* earlier = isChangeColumn(column) ? before(row) : nullptr;
        if (!earlier) return {};
        const auto change = ChangeOfCell(static_cast<ResultColumn>(column), Cell(row, column), *earlier);
        if (!change) return {};
        // A positive delta takes the rise colour, any other delta the fall colour.
        return QBrush(change->delta > 0 ? RiseText : FallText);
    }
    case SortKeyRole:
        return sortKey(row, column);
    default:
        return {};
    }
}

// An invalid key is what ResultSortModel::lessThan places last, so an empty cell, or a numeric
// cell that fails to parse, goes after every other. Counts become doubles so two of them compare
// as numbers.
QVariant ResultModel::sortKey(int row, int column) const {
    const std::string cell = Cell(row, column);
    if (cell.empty()) return {};
    const ColumnInfo& info = ResultColumns()[static_cast<std::size_t>(column)];
    if (!info.numeric) return FromGbk(cell);
    if (info.column == ResultColumn::Price) {
        const std::optional<PriceRange> price = ParsePrice(cell);
        return price ? QVariant(price->low) : QVariant();
    }
    const std::optional<std::int64_t> count = ParseCount(cell);
    return count ? QVariant(static_cast<double>(*count)) : QVariant();
}

// The returned pointer points into the baseline's map and is valid while m_baseline holds that
// baseline; an item without an id never matches.
const ItemNumbers* ResultModel::before(int row) const {
    if (!m_baseline || !table()) return nullptr;
    const ItemKey key = table()->Row(row).key;
    if (key.id.empty()) return nullptr;
    const auto found = m_baseline->items.find(key.id);
    return found == m_baseline->items.end() ? nullptr : &found->second;
}

// With no baseline, or for an item without an id, no row is marked new.
bool ResultModel::isNew(int row) const {
    if (!m_baseline || !table()) return false;
    const ItemKey key = table()->Row(row).key;
    return !key.id.empty() && !m_baseline->items.contains(key.id);
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ViewColumns) return {};
    if (section == ThumbnailColumn) {
        if (role == Qt::DisplayRole) return QStringLiteral("主图");
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignmentOf(section));
        return {};
    }
    const ColumnInfo& info = ResultColumns()[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return QString::fromUtf8(info.title.data(), static_cast<qsizetype>(info.title.size()));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignmentOf(section));
    // A first click on a counter shows the most collected, sold or reviewed
    // items first; prices, numbers and texts start from the lowest.
    if (role == Qt::InitialSortOrderRole) {
        const bool counter =
            section >= ColumnIndex(ResultColumn::Collections) && section <= ColumnIndex(ResultColumn::Reviews);
        return static_cast<int>(counter ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    return {};
}

// Selectable but never editable.
Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void ResultModel::SetSource(std::shared_ptr<const SearchState> source) {
    beginResetModel();
    // The baseline is dropped only when the run changes, so the reset that Refresh makes for the
    // same run keeps it.
    if (source != m_source) m_baseline.reset();
    m_source = std::move(source);
    m_generation = table() ? table()->Generation() : 0;
    m_shown = table() ? table()->RowCount() : 0;
    endResetModel();
}

// Example: m_shown 100, table 130 rows, Refresh(95): lastChanged becomes 99, rows 95 to 99 are
// redrawn, then rows 100 to 129 are inserted.
void ResultModel::Refresh(int firstChanged, int lastChanged) {
    const ResultTable* results = table();
    if (!results) return;
    if (results->Generation() != m_generation) {
        // The table was emptied since the view last looked: start over.
        SetSource(m_source);
        return;
    }
    // Changed rows at or past m_shown are clamped away, since the insert below brings them in
    // whole.
    if (lastChanged < 0) lastChanged = m_shown - 1;
    firstChanged = std::max(firstChanged, 0);
    lastChanged = std::min(lastChanged, m_shown - 1);
    if (firstChanged <= lastChanged) emit dataChanged(index(firstChanged, 0), index(lastChanged, ViewColumns - 1));
    const int stored = results->RowCount();
    // m_shown only grows here; fewer rows come only through the generation check and a reset.
    if (stored > m_shown) {
        beginInsertRows({}, m_shown, stored - 1);
        m_shown = stored;
        endInsertRows();
    }
}

std::string ResultModel::Cell(int row, int column) const {
    const ResultTable* results = table();
    return results ? results->Cell(row, column) : std::string();
}

// This count can exceed rowCount until the next Refresh.
int ResultModel::StoredRowCount() const {
    const ResultTable* results = table();
    return results ? results->RowCount() : 0;
}

std::vector<ResultCells> ResultModel::Rows() const {
    const ResultTable* results = table();
    return results ? results->CellRows() : std::vector<ResultCells>{};
}

// The source is not owned; setting it redraws the thumbnail column.
void ResultModel::SetThumbnails(ThumbnailSource* source) {
    m_thumbnails = source;
    ThumbnailsChanged();
}

void ResultModel::ThumbnailsChanged() {
    // With no rows, index(-1, …) would be invalid, so nothing is signalled.
    if (m_shown > 0)
        emit dataChanged(index(0, ThumbnailColumn), index(m_shown - 1, ThumbnailColumn), {Qt::DecorationRole});
}

void ResultModel::SetBaseline(std::shared_ptr<const ChangeBaseline> baseline) {
    m_baseline = std::move(baseline);
    // Background, text, tooltip and colour all depend on the baseline, so every cell is redrawn,
    // without a model reset.
    if (m_shown > 0) emit dataChanged(index(0, 0), index(m_shown - 1, ViewColumns - 1));
}

}  // namespace rongfan
