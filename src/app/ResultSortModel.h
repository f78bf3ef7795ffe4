#pragma once
// The order and the filter the user chose for ResultList: a view over
// ResultModel that changes nothing under it. Numbers sort as numbers (a price
// range by its low end), empty cells come last in either direction, and rows
// that compare equal keep their harvest order. The filter keeps the rows whose
// title holds every word typed, letter case ignored.
#include <QSortFilterProxyModel>
#include <QStringList>

namespace rongfan {

class ResultModel;

class ResultSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ResultSortModel(ResultModel* rows, QObject* parent = nullptr);

    ResultModel* Rows() const { return m_rows; }

    void SetTitleFilter(const QString& text);
    QString TitleFilter() const { return m_words.join(QLatin1Char(' ')); }
    bool Filtering() const { return !m_words.isEmpty(); }

    // The harvest-order row behind a row of this view, -1 outside.
    int SourceRow(int viewRow) const;
    // Harvest-order rows of the view's rows, in the view's order.
    QList<int> SourceRows() const;

    // The harvest order again, without a sort column.
    void ClearSort();

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    ResultModel* m_rows;
    QStringList m_words;
};

}  // namespace rongfan
