#pragma once
// The result rows of a run, owned by the engine: for each item its key, its
// nine cells as harvested (GBK text) and, once the item's harvest is done, the
// numbers parsed from them. Harvesters write here on their workers; the window,
// the CLI, the report, the exports and the history read snapshots and hear of
// changes through the listener. Thread-safe.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "search/Columns.h"
#include "search/ItemKey.h"
#include "search/ItemNumbers.h"

namespace rongfan {

using ResultCells = std::array<std::string, ResultColumnCount>;  // GBK

struct ResultRow {
    ResultCells cells;
    ItemKey key;
    ItemNumbers numbers;  // parsed when the row is finished
    bool finished = false;
};

// Told of every change, on the thread that made it, after the table's lock is
// released (a listener may read the table).
class ResultListener {
public:
    virtual ~ResultListener() = default;
    virtual void OnRowsCleared() {}
    virtual void OnRowAppended(int /*row*/) {}
    virtual void OnCellChanged(int /*row*/, int /*column*/) {}
    virtual void OnRowFinished(int /*row*/) {}
};

class ResultTable {
public:
    // The table does not own the listener; set it before any worker writes.
    void SetListener(ResultListener* listener);

    void Clear();
    // The new row's index; `cell0` is its 序号.
    int AppendRow(std::string_view cell0, ItemKey key);
    // Outside the table, nothing happens.
    void SetCell(int row, int column, std::string_view text);
    // The item's harvest is done: its numbers are parsed from its cells.
    void FinishRow(int row);

    std::string Cell(int row, int column) const;  // empty outside the table
    int RowCount() const;
    ResultRow Row(int row) const;               // an empty row outside the table
    std::vector<ResultRow> Rows() const;        // a snapshot of every row
    std::vector<ResultCells> CellRows() const;  // the cells of every row
    // Rises with every Clear: a reader that saw another generation starts over.
    std::uint64_t Generation() const;

private:
    bool valid(int row) const { return row >= 0 && static_cast<std::size_t>(row) < m_rows.size(); }

    mutable std::mutex m_mutex;
    std::vector<ResultRow> m_rows;
    std::uint64_t m_generation = 0;
    ResultListener* m_listener = nullptr;
};

}  // namespace rongfan
