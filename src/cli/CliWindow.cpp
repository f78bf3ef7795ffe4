/*
 * Keeps a headless search's shop address, last status, result rows, column widths and step
 * requests in memory under one mutex, and turns status texts and new rows into progress lines.
 * Routines drive it through the SearchWindow overrides. The driver then calls TakeRequests to
 * learn which step to run next, and Rows for a copy of the results. Texts stay GBK inside and
 * become UTF-8 only for the progress output.
 */
#include "cli/CliWindow.h"

#include "text/Gbk.h"

namespace rongfan {

CliWindow::CliWindow(CliProgress& progress) : m_progress(progress) {}

std::string CliWindow::ShopAddress() {
    std::lock_guard lock(m_mutex);
    return m_shopAddress;
}

void CliWindow::SetShopAddress(std::string_view text) {
    std::lock_guard lock(m_mutex);
    m_shopAddress = text;
}

void CliWindow::SetStatus(std::string_view text) {
    {
        std::lock_guard lock(m_mutex);
        m_status = text;
    }
    // The progress line is written after the lock is released, so the mutex is held only while the
    // stored text changes.
    m_progress.Status(GbkToUtf8(text));
}

void CliWindow::UnlockSearch() {
    std::size_t done = 0;
    std::size_t total = 0;
    {
        std::lock_guard lock(m_mutex);
        done = m_rows.Size();
        total = m_total;
    }
    // Counts every stored row as done; the total stays 0 unless SetHarvestTotal was called first.
    m_progress.Update("items harvested: " + std::to_string(done) + "/" + std::to_string(total));
}

void CliWindow::RemoveAllRows() {
    std::lock_guard lock(m_mutex);
    m_rows.Clear();
}

int CliWindow::AppendRow(std::string_view cell0) {
    std::size_t done = 0;
    std::size_t total = 0;
    int index = 0;
    {
        std::lock_guard lock(m_mutex);
        index = static_cast<int>(m_rows.Append(cell0));
        // A new row means the items before it are done.
        done = m_rows.Size() - 1;
        total = m_total;
    }
    // With three rows stored after this append, the line reads "items harvested: 2/total";
    // UnlockSearch reports the last row.
    m_progress.Update("items harvested: " + std::to_string(done) + "/" + std::to_string(total));
    return index;
}

void CliWindow::SetCell(int row, int column, std::string_view text) {
    std::lock_guard lock(m_mutex);
    // Writes outside the stored rows or the ResultColumnCount columns are dropped silently, just
    // as Cell returns an empty string for them.
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.Size() || column < 0 || column >= ResultColumnCount) return;
    m_rows.Set(static_cast<std::size_t>(row), column, text);
}

std::string CliWindow::Cell(int row, int column) {
    std::lock_guard lock(m_mutex);
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.Size() || column < 0 || column >= ResultColumnCount)
        return {};
    return std::string(m_rows.Get(static_cast<std::size_t>(row), column));
}

int CliWindow::RowCount() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_rows.Size());
}

int CliWindow::ColumnWidth(int column) {
    std::lock_guard lock(m_mutex);
    return column >= 0 && column < ResultColumnCount ? m_widths[static_cast<std::size_t>(column)] : 0;
}

void CliWindow::SetColumnWidth(int column, int width) {
    std::lock_guard lock(m_mutex);
    if (column >= 0 && column < ResultColumnCount) m_widths[static_cast<std::size_t>(column)] = width;
}

void CliWindow::ArmListingTimer() {
    std::lock_guard lock(m_mutex);
    m_requests.listing = true;
}

void CliWindow::ArmHarvestTimer() {
    std::lock_guard lock(m_mutex);
    m_requests.harvest = true;
}

void CliWindow::StartCapture() {
    std::lock_guard lock(m_mutex);
    m_requests.capture = true;
}

void CliWindow::ShowMessage(std::string_view text) {
    m_progress.Message(GbkToUtf8(text));
}

CliWindow::Requests CliWindow::TakeRequests() {
    std::lock_guard lock(m_mutex);
    // Copying and resetting under one lock hands each request out once, so a walk that asks for no
    // new capture leaves capture false for the driver's loop.
    const Requests taken = m_requests;
    m_requests = Requests{};
    return taken;
}

std::string CliWindow::Status() {
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::vector<ResultCells> CliWindow::Rows() {
    std::lock_guard lock(m_mutex);
    // Copies every cell while locked, so the returned rows stay as they are when routines later
    // change the store.
    std::vector<ResultCells> rows(m_rows.Size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < ResultColumnCount; ++c)
            rows[r][static_cast<std::size_t>(c)] = m_rows.Get(r, c);
    return rows;
}

void CliWindow::SetHarvestTotal(std::size_t total) {
    std::lock_guard lock(m_mutex);
    m_total = total;
}

}  // namespace rongfan
