#pragma once
// The rows of ResultList: a view of one run's result table (the engine's, read
// on the GUI thread), shown decoded. The view learns of new rows and changed
// cells when Refresh runs, in one batch, so a harvest appending thousands of
// rows from its workers does not make the view lay itself out once per row.
//
// Besides the nine columns of a row, the view has a column of its own, the
// item's thumbnail, drawn from a picture source when one is set. With a
// baseline (an earlier run of the shop), new items are marked and numbers
// that moved show how far; the cells keep their texts.
#include <QAbstractTableModel>
#include <QPixmap>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ChangeMarks.h"
#include "search/Columns.h"
#include "search/SearchState.h"

namespace rongfan {

// Pictures by address, as a loader has them: a null pixmap while it has none
// (asking for one may start its loading).
class ThumbnailSource {
public:
    virtual ~ThumbnailSource() = default;
    virtual QPixmap Thumbnail(const std::string& address) = 0;
};

class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Columns = ResultColumnCount;
    static constexpr int ThumbnailColumn = ResultColumnCount;
    static constexpr int ViewColumns = ResultColumnCount + 1;
    // What a column sorts by: a number (a price by its low end) or a text;
    // nothing for an empty cell, or a numeric column's cell that holds none.
    static constexpr int SortKeyRole = Qt::UserRole + 1;
    // Whether the row's item is new since the baseline (a bool).
    static constexpr int NewItemRole = Qt::UserRole + 2;

    explicit ResultModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The run whose rows the list shows from now on (nothing: no rows). The
    // baseline goes with the rows it was set for.
    void SetSource(std::shared_ptr<const SearchState> source);
    const std::shared_ptr<const SearchState>& Source() const { return m_source; }
    // Tells the view about every row the table has now, and that the cells of
    // rows `firstChanged` to `lastChanged` may have changed (all rows when not
    // given).
    void Refresh(int firstChanged = 0, int lastChanged = -1);

    // The cell as stored (GBK); empty outside the list. Rows count from 0 in
    // harvest order.
    std::string Cell(int row, int column) const;
    int StoredRowCount() const;
    // Every row the list shows, in harvest order.
    std::vector<ResultCells> Rows() const;

    void SetThumbnails(ThumbnailSource* source);
    // A picture came: the thumbnail cells are drawn again.
    void ThumbnailsChanged();

    void SetBaseline(std::shared_ptr<const ChangeBaseline> baseline);
    const std::shared_ptr<const ChangeBaseline>& Baseline() const { return m_baseline; }

private:
    const ResultTable* table() const { return m_source ? &m_source->Results() : nullptr; }
    QVariant sortKey(int row, int column) const;
    bool isNew(int row) const;
    const ItemNumbers* before(int row) const;

    std::shared_ptr<const SearchState> m_source;
    std::shared_ptr<const ChangeBaseline> m_baseline;
    ThumbnailSource* m_thumbnails = nullptr;
    std::uint64_t m_generation = 0;
    int m_shown = 0;  // rows the view knows of
};

}  // namespace rongfan
