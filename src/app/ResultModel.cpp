#include "app/ResultModel.h"

#include "app/QtGbk.h"

namespace rongfan {
namespace {

Qt::Alignment alignmentOf(int column) {
    const ColumnSpec& spec = ResultColumns()[static_cast<std::size_t>(column)];
    return (spec.alignment == ColumnAlignment::Centre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

}  // namespace

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {}

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shown;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_shown || index.column() >= Columns) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return FromGbk(Cell(index.row(), index.column()));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(index.column()));
    default:
        return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= Columns) return {};
    const ColumnSpec& spec = ResultColumns()[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return QString::fromUtf8(spec.title.data(), static_cast<qsizetype>(spec.title.size()));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignmentOf(section));
    return {};
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void ResultModel::SetSource(std::shared_ptr<const SearchState> source) {
    beginResetModel();
    m_source = std::move(source);
    m_generation = table() ? table()->Generation() : 0;
    m_shown = table() ? table()->RowCount() : 0;
    endResetModel();
}

void ResultModel::Refresh() {
    const ResultTable* results = table();
    if (!results) return;
    if (results->Generation() != m_generation) {
        // The table was emptied since the view last looked: start over.
        SetSource(m_source);
        return;
    }
    if (m_shown > 0) emit dataChanged(index(0, 0), index(m_shown - 1, Columns - 1), {Qt::DisplayRole, Qt::ToolTipRole});
    const int stored = results->RowCount();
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

int ResultModel::StoredRowCount() const {
    const ResultTable* results = table();
    return results ? results->RowCount() : 0;
}

std::vector<ResultCells> ResultModel::Rows() const {
    const ResultTable* results = table();
    return results ? results->CellRows() : std::vector<ResultCells>{};
}

}  // namespace rongfan
