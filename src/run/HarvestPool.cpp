#include "run/HarvestPool.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "harvest/HarvestSteps.h"

namespace rongfan {

HarvestPool::HarvestPool(SearchContext context, Market market, ItemHarvestStep step, int jobs,
                         std::chrono::milliseconds pauseAfterItem)
    : m_context(std::move(context)), m_market(market), m_step(std::move(step)),
      m_jobs(std::clamp(jobs, 1, HarvestJobs::Max)), m_pause(pauseAfterItem), m_active(m_jobs) {}

void HarvestPool::SkipPositions(std::set<int> positions, RestoreRow restore) {
    std::lock_guard lock(m_takeMutex);
    m_skipped = std::move(positions);
    m_restore = std::move(restore);
}

void HarvestPool::SetActiveWorkers(int workers) {
    {
        std::lock_guard lock(m_mutex);
        m_active = std::clamp(workers, 1, m_jobs);
    }
    m_wake.notify_all();
}

void HarvestPool::SetPauseFactor(double factor) {
    m_factor = std::max(0.0, factor);
}

int HarvestPool::ActiveWorkers() const {
    std::lock_guard lock(m_mutex);
    return m_active;
}

double HarvestPool::PauseFactor() const {
    return m_factor.load();
}

void HarvestPool::Run(std::string_view itemIdText, bool goOn) {
    if (!goOn) BeginHarvest(m_context);
    const std::optional<TextList> lines = HarvestLinesOf(itemIdText);
    if (!lines) {
        EndHarvest(m_context, true);
        return;
    }
    {
        std::lock_guard lock(m_takeMutex);
        m_lines = &*lines;
        m_next = 1;
    }
    m_done = false;
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(static_cast<std::size_t>(m_jobs - 1));
        for (int index = 1; index < m_jobs; ++index)
            helpers.emplace_back([this, index] { work(index); });
        work(0);
    }  // joins
    {
        std::lock_guard lock(m_takeMutex);
        m_lines = nullptr;
    }
    if (m_context.Stopped()) return;
    EndHarvest(m_context, false);
}

bool HarvestPool::take(Taken& taken) {
    const int count = m_lines->Count();
    ResultTable& results = m_context.state->Results();
    for (; m_next <= count; ++m_next) {
        const std::string_view line = m_lines->Piece(m_next);
        // Only a harvest that goes on finds rows in place: a finished one
        // stays, one a stop cut short is emptied (a value may have come from
        // an answer the stop cut short) and harvested afresh.
        if (const int existing = m_next - 1; existing < results.RowCount()) {
            if (results.Row(existing).finished) continue;
            for (int column = 1; column < ResultColumnCount; ++column)
                results.SetCell(existing, column, {});
            taken = Taken{existing, line};
            ++m_next;
            return true;
        }
        const int row = AppendItemRow(m_context, m_next, line, m_market);
        if (m_skipped.contains(m_next)) {
            if (m_restore) m_restore(row, m_next);
            continue;
        }
        taken = Taken{row, line};
        ++m_next;
        return true;
    }
    return false;
}

void HarvestPool::work(int index) {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // A worker above the active count waits until it counts again, the list is done or the run stops.
            m_wake.wait(lock, m_context.stop, [&] { return index < m_active || m_done.load(); });
        }
        if (m_context.Stopped()) break;
        Taken taken;
        {
            std::lock_guard lock(m_takeMutex);
            if (!take(taken)) m_done = true;
        }
        if (taken.row < 0) break;
        m_step(m_context, taken.row, taken.line);
        // An item the stop cut short is not whole: it stays unfinished, left for a resume.
        if (m_context.Stopped()) break;
        m_context.state->Results().FinishRow(taken.row);
        const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(m_pause * m_factor.load());
        if (pause.count() > 0) m_context.sleep(pause);
    }
    // The list is done or the run stopped: a waiting worker ends too. The
    // lock orders this wake-up after the wait's test.
    { std::lock_guard lock(m_mutex); }
    m_wake.notify_all();
}

}  // namespace rongfan
