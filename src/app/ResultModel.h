#pragma once
// The rows of ResultList: a view of one run's result table (the engine's, read
// on the GUI thread), shown decoded. The view learns of new rows and changed
// cells when Refresh runs, in one batch, so a harvest appending thousands of
// rows from its workers does not make the view lay itself out once per row.
#include <QAbstractTableModel>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "search/Columns.h"
#include "search/SearchState.h"

namespace rongfan {

class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Columns = ResultColumnCount;

    explicit ResultModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The run whose rows the list shows from now on (nothing: no rows).
    void SetSource(std::shared_ptr<const SearchState> source);
    const std::shared_ptr<const SearchState>& Source() const { return m_source; }
    // Tells the view about every row and cell the table has now.
    void Refresh();

    // The cell as stored (GBK); empty outside the list. Rows count from 0 in
    // harvest order.
    std::string Cell(int row, int column) const;
    int StoredRowCount() const;
    // Every row the list shows, in harvest order.
    std::vector<ResultCells> Rows() const;

private:
    const ResultTable* table() const { return m_source ? &m_source->Results() : nullptr; }

    std::shared_ptr<const SearchState> m_source;
    std::uint64_t m_generation = 0;
    int m_shown = 0;  // rows the view knows of
};

}  // namespace rongfan
