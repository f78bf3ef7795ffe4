#include "run/CoolDown.h"

#include <algorithm>

namespace rongfan {

HarvestPace CoolDown::PaceAfter(int itemsSincePassed, int workers) {
    const int setting = std::max(1, workers);
    const int done = std::clamp(itemsSincePassed, 0, Items);
    const int half = std::max(1, setting / 2);
    HarvestPace pace;
    // Rounded down, so a worker comes back only once its share of the hundred items has passed.
    pace.workers = half + (setting - half) * done / Items;
    pace.pauseFactor = 2.0 - static_cast<double>(done) / Items;
    return pace;
}

}  // namespace rongfan
