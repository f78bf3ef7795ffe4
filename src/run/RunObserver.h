#pragma once
// What a front end (or the history) hears of a run. Calls come from the thread
// that made the change, a worker as often as not, and in the order that thread
// made them: an observer that touches a window carries what it hears over to
// its own thread itself. Texts are GBK.
#include <string>
#include <string_view>

namespace rongfan {

// The steps of a run. Capture, walk and harvest follow one another; a walker
// may send the run back to the capture (a shop that moved).
enum class RunPhase { Launched, Capture, Walk, Harvest, Ended };

// How a run ended, as the history records it.
enum class RunStatus { Complete, Partial, Blocked, Failed };
std::string_view RunStatusName(RunStatus status);  // "complete", "partial", "blocked", "failed"

struct RunProgress {
    int pagesWalked = 0;  // result pages asked for by the walk
    int itemsDone = 0;    // items whose harvest is done
    int itemsTotal = 0;   // item lines the harvest works through (0 before it starts)
};

struct RunEnd {
    RunStatus status = RunStatus::Failed;
    std::string reason;  // the last status text, or why the run stopped (GBK)
    int rows = 0;        // rows the run's results hold
};

class RunObserver {
public:
    virtual ~RunObserver() = default;

    virtual void OnPhase(RunPhase /*phase*/) {}
    // The status text the routines show (the first part of the status bar).
    virtual void OnStatus(std::string_view /*text*/) {}
    virtual void OnProgress(const RunProgress& /*progress*/) {}

    // The chain's next step is due: the desktop arms its timer, a headless
    // driver goes straight on.
    virtual void OnListingArmed() {}
    virtual void OnHarvestArmed() {}

    // The run's result rows (read them from the run's table).
    virtual void OnRowsCleared() {}
    virtual void OnRowAppended(int /*row*/) {}
    virtual void OnCellChanged(int /*row*/, int /*column*/) {}
    // The item's harvest is done: its row is whole and its numbers parsed.
    virtual void OnItemDone(int /*row*/) {}

    virtual void OnEnded(const RunEnd& /*end*/) {}
};

}  // namespace rongfan
