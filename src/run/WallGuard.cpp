/*
 * Sends each request of the run through one fetcher and classifies the answer, waits out refusals
 * with a doubling pause, and records the first wall under a mutex. Probe is the bare request and
 * classification. Fetch wraps it with the wall check, the refusal loop and meet. Once a wall is
 * recorded, every Fetch returns an empty, unasked answer at once until Clear runs.
 */
#include "run/WallGuard.h"

#include <algorithm>

namespace rongfan {

WallGuard::WallGuard(Fetcher fetch, Pauser pause, RefusalPauses refusals)
    : m_fetch(std::move(fetch)), m_pause(std::move(pause)), m_refusals(refusals) {}

void WallGuard::SetWallHandler(std::function<void(const MetWall&)> handler) {
    std::lock_guard lock(m_mutex);
    m_onWall = std::move(handler);
}

std::optional<MetWall> WallGuard::Wall() const {
    std::lock_guard lock(m_mutex);
    return m_wall;
}

void WallGuard::Clear() {
    std::lock_guard lock(m_mutex);
    m_wall.reset();
}

void WallGuard::meet(MetWall wall) {
    std::function<void(const MetWall&)> handler;
    {
        std::lock_guard lock(m_mutex);
        // Workers that meet the wall after the first only find it standing.
        if (m_wall) return;
        m_wall = wall;
        handler = m_onWall;
    }
    // The handler is called outside the lock: m_mutex is not recursive, so a handler that calls
    // Wall or Clear would otherwise deadlock.
    if (handler) handler(wall);
}

GuardedAnswer WallGuard::Probe(std::string_view address, std::stop_token stop) {
    GuardedAnswer answer;
    answer.asked = true;
    answer.result = m_fetch(address, stop);
    answer.kind = ClassifyAnswer(answer.result);
    return answer;
}

GuardedAnswer WallGuard::Fetch(std::string_view address, std::stop_token stop) {
    std::optional<std::chrono::milliseconds> pause = m_refusals.first;
    for (;;) {
        if (Wall()) return GuardedAnswer{};
        GuardedAnswer answer = Probe(address, stop);
        // After a stop is requested, a refusal is not waited out; it goes on to WallOf like any
        // other answer.
        if (answer.kind == AnswerKind::Refusal && pause && !stop.stop_requested()) {
            // A pause cut short by the stop returns the refused answer without putting up a wall.
            if (!m_pause(*pause, stop)) return answer;
            // With the defaults, the pauses run 1000, 2000, …, 32000 ms, then 60000 (the minimum
            // of 64000 and 60000). After that pause the next refusal skips this branch.
            pause =
                *pause >= m_refusals.longest ? std::nullopt : std::optional(std::min(*pause * 2, m_refusals.longest));
            continue;
        }
        if (const std::optional<WallKind> kind = WallOf(answer.kind)) {
            const std::string_view page = WallPageOf(answer.result);
            // An empty wall page falls back to the asked address.
            meet(MetWall{*kind, std::string(address), std::string(page.empty() ? address : page)});
        }
        return answer;
    }
}

}  // namespace rongfan
