#pragma once
// The harvest on a bounded pool of workers. Each worker takes the next item
// line and runs that item's steps in their order (its page, counters,
// services, then its pause); rows are appended in the order items are taken,
// so row n is item n whatever finishes first, and cells appear as they come.
// With N workers at most N requests are under way at once; with one, the
// requests and their order are exactly those of the harvesters run alone.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string_view>

#include "harvest/Harvesters.h"
#include "search/SearchState.h"
#include "text/Text.h"

namespace rongfan {

struct HarvestJobs {
    // What the programs use unless told otherwise, and the most they accept:
    // enough to hide the marketplace's round trips, few enough to stay polite.
    static constexpr int Default = 4;
    static constexpr int Max = 16;
};

// A position already done (a resumed run): its row is appended in its place
// and handed to this, which fills it from what was kept; no request is made.
using RestoreRow = std::function<void(int row, int position)>;

class HarvestPool {
public:
    // `jobs` is clamped to 1..HarvestJobs::Max; all of them are active at the
    // start. `pauseAfterItem` is each worker's rest after each item it
    // finishes, times the pause factor (1 at the start).
    HarvestPool(SearchContext context, Market market, ItemHarvestStep step, int jobs,
                std::chrono::milliseconds pauseAfterItem = std::chrono::milliseconds(0));
    HarvestPool(const HarvestPool&) = delete;
    HarvestPool& operator=(const HarvestPool&) = delete;

    // Positions (counted from 1, as the items are numbered) whose rows are
    // whole already. Set before Run.
    void SkipPositions(std::set<int> positions, RestoreRow restore);

    // The harvest of `itemIdText` on the calling thread and jobs - 1 more: the
    // start (status text, rows emptied), every line's row and steps, each row
    // finished when its steps are done, then the end texts. A text without a
    // line end fails at once, as the harvesters do. A stop ends every worker
    // after the request under way; an item it interrupted stays unfinished and
    // the end texts are left to the run. Returns once every worker has.
    // `goOn`: a harvest a wall or a stop interrupted goes on without the start;
    // line n is row n - 1, finished rows stay, the others are harvested afresh.
    void Run(std::string_view itemIdText, bool goOn = false);

    // From any thread, while it runs or before: how many workers take items
    // (1..jobs; one above it finishes its item, then waits), and the factor of
    // the pause after each item (0 or more). A cool-down after a wall lowers
    // the first and raises the second for a while.
    void SetActiveWorkers(int workers);
    void SetPauseFactor(double factor);
    int ActiveWorkers() const;
    double PauseFactor() const;
    int Jobs() const { return m_jobs; }

private:
    struct Taken {
        int row = -1;
        std::string_view line;
    };
    void work(int index);
    // The next item to harvest, its row appended (and the rows of skipped
    // positions before it); none when the list is done. With m_takeMutex held,
    // so rows go in in the order of their items.
    bool take(Taken& taken);

    const SearchContext m_context;
    const Market m_market;
    const ItemHarvestStep m_step;
    const int m_jobs;
    const std::chrono::milliseconds m_pause;

    // What workers wait on. Nothing is called out (rows, listeners, restore)
    // with it held, so a listener may change the pace.
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;  // a worker may go on: more active, the list done, a stop
    int m_active;
    std::atomic<double> m_factor{1.0};
    std::atomic<bool> m_done{false};  // every item has been taken

    // The list and the next position, taken one at a time.
    std::mutex m_takeMutex;
    std::set<int> m_skipped;
    RestoreRow m_restore;
    const TextList* m_lines = nullptr;
    int m_next = 1;
};

}  // namespace rongfan
