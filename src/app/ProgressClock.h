#pragma once
// The time a step of a run has left, from how fast it went lately: the items
// done over the last minute or so, not since the start, so a pause for a login
// or a slow patch early on does not skew the estimate for long.
#include <chrono>
#include <deque>
#include <optional>

namespace rongfan {

class ProgressClock {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds Window{60};

    // A new step: what came before says nothing about it.
    void Reset();
    // `done` of `total` at `now`. A count that goes down starts over.
    void Update(int done, int total, Clock::time_point now);
    // Nothing until the step has moved on at least twice.
    std::optional<std::chrono::seconds> Remaining() const;

private:
    struct Sample {
        Clock::time_point at;
        int done;
    };
    std::deque<Sample> m_samples;
    int m_total = 0;
};

}  // namespace rongfan
