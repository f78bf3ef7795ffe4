/*
 * Sorts by ResultModel's SortKeyRole and filters on the words of SetTitleFilter; the dynamic sort
 * and filter place again the rows that Refresh adds or changes.
 */
#include "app/ResultSortModel.h"

#include <QRegularExpression>

#include "app/QtGbk.h"
#include "app/ResultModel.h"

namespace rongfan {

ResultSortModel::ResultSortModel(ResultModel* rows, QObject* parent) : QSortFilterProxyModel(parent), m_rows(rows) {
    setSourceModel(rows);
    setSortRole(ResultModel::SortKeyRole);
    setDynamicSortFilter(true);
}

void ResultSortModel::SetTitleFilter(const QString& text) {
    // Example: "  red  shoe " gives ["red", "shoe"]; the same words as before keep the filter as
    // it is.
    QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words == m_words) return;
    m_words = std::move(words);
    invalidateFilter();
}

int ResultSortModel::SourceRow(int viewRow) const {
    if (viewRow < 0 || viewRow >= rowCount()) return -1;
    return mapToSource(index(viewRow, 0)).row();
}

QList<int> ResultSortModel::SourceRows() const {
    QList<int> rows;
    const int count = rowCount();
    rows.reserve(count);
    for (int r = 0; r < count; ++r)
        rows.push_back(mapToSource(index(r, 0)).row());
    return rows;
}

void ResultSortModel::ClearSort() {
    // Column -1 puts the rows back in source order.
    sort(-1, Qt::AscendingOrder);
}

bool ResultSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QVariant a = left.data(ResultModel::SortKeyRole);
    const QVariant b = right.data(ResultModel::SortKeyRole);
    // An empty cell goes last whichever way the column is sorted: the view
    // turns the comparison round for a descending sort, so it is turned here too.
    const bool descending = sortOrder() == Qt::DescendingOrder;
    // Equal keys keep the harvest order, in either direction.
    const bool harvestOrder = descending ? left.row() > right.row() : left.row() < right.row();
    // Example: ascending, a empty and b not: false != false is false, so a goes after b;
    // descending gives true, which the view turns round, so a is still last.
    if (!a.isValid() || !b.isValid()) {
        if (a.isValid() == b.isValid()) return harvestOrder;
        return a.isValid() != descending;
    }
    int order = 0;
    // Numbers compare as numbers only when both keys are doubles; anything else compares as text,
    // case ignored.
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        order = x < y ? -1 : (y < x ? 1 : 0);
    } else {
        order = a.toString().compare(b.toString(), Qt::CaseInsensitive);
    }
    return order == 0 ? harvestOrder : order < 0;
}

bool ResultSortModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (m_words.isEmpty()) return true;
    // Reads the displayed text of source column 1; a row passes only when every word is in it.
    const QString title = m_rows->data(m_rows->index(sourceRow, 1)).toString();
    for (const QString& word : m_words)
        if (!title.contains(word, Qt::CaseInsensitive)) return false;
    return true;
}

}  // namespace rongfan
