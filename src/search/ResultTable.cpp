/*
 * Each writer changes the rows under the mutex, copies the listener pointer there and calls the
 * listener only after the lock is released, so a listener that reads the table back does not
 * deadlock. Readers always get copies, never references into the vector, because a later append
 * may move the rows.
 */
#include "search/ResultTable.h"

namespace rongfan {

void ResultTable::SetListener(ResultListener* listener) {
    std::lock_guard lock(m_mutex);
    m_listener = listener;
}

void ResultTable::Clear() {
    ResultListener* listener = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_rows.clear();
        // A reader holding row indices from before a clear can tell by the generation that they no
        // longer name the same items.
        ++m_generation;
        listener = m_listener;
    }
    if (listener) listener->OnRowsCleared();
}

int ResultTable::AppendRow(std::string_view cell0, ItemKey key) {
    ResultListener* listener = nullptr;
    int index = 0;
    {
        std::lock_guard lock(m_mutex);
        // The new row has only its 序号 and key; its other cells stay empty until SetCell, and
        // finished stays false until FinishRow.
        ResultRow& row = m_rows.emplace_back();
        row.cells[0] = cell0;
        row.key = std::move(key);
        // The index is taken under the lock, so a worker appending at the same time gets the next
        // one.
        index = static_cast<int>(m_rows.size()) - 1;
        listener = m_listener;
    }
    if (listener) listener->OnRowAppended(index);
    return index;
}

void ResultTable::SetCell(int row, int column, std::string_view text) {
    // The column is checked before locking, but the row only under the lock, since another thread
    // may clear the table in between.
    if (column < 0 || column >= ResultColumnCount) return;
    ResultListener* listener = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!valid(row)) return;
        m_rows[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)] = text;
        listener = m_listener;
    }
    if (listener) listener->OnCellChanged(row, column);
}

void ResultTable::FinishRow(int row) {
    ResultListener* listener = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!valid(row)) return;
        ResultRow& r = m_rows[static_cast<std::size_t>(row)];
        // The numbers come from the cells as they stand now; a cell set later is not parsed again
        // until FinishRow runs again.
        r.numbers = ParseItemNumbers(r.cells);
        r.finished = true;
        listener = m_listener;
    }
    if (listener) listener->OnRowFinished(row);
}

std::string ResultTable::Cell(int row, int column) const {
    std::lock_guard lock(m_mutex);
    if (!valid(row) || column < 0 || column >= ResultColumnCount) return {};
    return m_rows[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)];
}

int ResultTable::RowCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_rows.size());
}

ResultRow ResultTable::Row(int row) const {
    std::lock_guard lock(m_mutex);
    // An index outside the table gives a default row: empty cells, a Taobao key with an empty id,
    // and finished false.
    if (!valid(row)) return {};
    return m_rows[static_cast<std::size_t>(row)];
}

std::vector<ResultRow> ResultTable::Rows() const {
    std::lock_guard lock(m_mutex);
    return m_rows;
}

std::vector<ResultCells> ResultTable::CellRows() const {
    std::lock_guard lock(m_mutex);
    std::vector<ResultCells> cells;
    cells.reserve(m_rows.size());
    for (const ResultRow& row : m_rows)
        cells.push_back(row.cells);
    return cells;
}

std::uint64_t ResultTable::Generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

}  // namespace rongfan
