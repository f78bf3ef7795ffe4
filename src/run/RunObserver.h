#pragma once
// What a front end (or the history) hears of a run. Calls come from the thread
// that made the change, a worker as often as not, and in the order that thread
// made them: an observer that touches a window carries what it hears over to
// its own thread itself. Texts are GBK.
#include <string>
#include <string_view>

#include "run/WallKind.h"

namespace rongfan {

// The steps of a run. Capture, walk and harvest follow one another; a walker
// may send the run back to the capture (a shop that moved). A wall pauses the
// run: it goes on with the step the wall stopped once the wall is passed, or
// ends there.
enum class RunPhase { Launched, Capture, Walk, Harvest, Ended, Wall };

// How a run ended, as the history records it.
enum class RunStatus { Complete, Partial, Blocked, Failed };
std::string_view RunStatusName(RunStatus status);  // "complete", "partial", "blocked", "failed"

struct RunProgress {
    int pagesWalked = 0;  // result pages asked for by the walk
    int itemsDone = 0;    // items whose harvest is done
    int itemsTotal = 0;   // item lines the harvest works through (0 before it starts)
};

// The wall a run is paused at.
struct RunWall {
    WallKind kind = WallKind::Login;
    std::string address;                // the address that met the wall (GBK, as the routine asked for it)
    std::string wallAddress;            // the wall's own page, where a person passes it
    RunPhase step = RunPhase::Harvest;  // the step it stopped: Capture, Walk or Harvest
    int itemsDone = 0;                  // items whose harvest is done
    int itemsTotal = 0;                 // items the walk found (so far, when the wall stopped the walk)

    int ItemsRemaining() const { return itemsTotal - itemsDone; }
    // Whether the item list is whole: a wall that stopped the walk leaves it unfinished.
    bool ListComplete() const { return step == RunPhase::Harvest; }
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

    // The run met a wall and is paused at it (phase Wall): no request goes out
    // until the run goes on or ends.
    virtual void OnWall(const RunWall& /*wall*/) {}

    virtual void OnEnded(const RunEnd& /*end*/) {}
};

}  // namespace rongfan
