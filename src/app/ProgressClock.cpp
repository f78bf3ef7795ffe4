/*
 * Keeps a deque of (time, count) samples spanning about Window, plus one older sample. It
 * estimates the time left as the items left times the seconds per item across that span.
 */
#include "app/ProgressClock.h"

#include <cmath>

namespace rongfan {

void ProgressClock::Reset() {
    m_samples.clear();
    m_total = 0;
}

void ProgressClock::Update(int done, int total, Clock::time_point now) {
    // A lower count or a changed total means a different step, so the old samples would give a
    // wrong rate.
    if (!m_samples.empty() && (done < m_samples.back().done || total != m_total)) m_samples.clear();
    m_total = total;
    // A repeated count adds no sample, so three samples mean at least two steps forward.
    if (!m_samples.empty() && m_samples.back().done == done) return;
    m_samples.push_back({now, done});
    // Keep one sample older than the window, so the rate spans all of it.
    while (m_samples.size() > 2 && now - m_samples[1].at > Window)
        m_samples.pop_front();
}

std::optional<std::chrono::seconds> ProgressClock::Remaining() const {
    if (m_samples.size() < 3) return std::nullopt;
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    const int moved = last.done - first.done;
    if (moved <= 0 || seconds <= 0) return std::nullopt;
    const int left = std::max(0, m_total - last.done);
    // 10 items over 20 s with 30 left gives ceil(30 × 20 / 10) = 60 s.
    return std::chrono::seconds(static_cast<long long>(std::ceil(left * seconds / moved)));
}

}  // namespace rongfan
