#pragma once
// How a harvest slows down after a wall was passed: the marketplace has just
// shown that it distrusts the pace, so the harvest goes on with half its
// workers and twice its pause, and comes back to its setting over the next
// hundred items.
namespace rongfan {

struct HarvestPace {
    int workers = 1;
    double pauseFactor = 1.0;  // the pauses of the harvest, multiplied
};

struct CoolDown {
    static constexpr int Items = 100;
    // The pace `itemsSincePassed` items after the wall, for a harvest set to
    // `workers`: from half the workers (at least one) and twice the pause, in
    // even steps, to the setting itself from the hundredth item on.
    static HarvestPace PaceAfter(int itemsSincePassed, int workers);
};

}  // namespace rongfan
