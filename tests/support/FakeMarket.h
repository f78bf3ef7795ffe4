#pragma once
// A marketplace in memory for walker and harvester tests: every address
// answers from a table, and every fetch, pause and cache clearing is recorded
// in one list, in order. Thread-safe, so routines may run on workers.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "search/SearchState.h"
#include "support/RecorderWindow.h"

namespace rongfan::testing {

class FakeMarket {
public:
    // The answers of `address`, one per request in turn; the last one repeats.
    // An address with no answer reads as a failed fetch (empty).
    void Answer(const std::string& address, std::vector<std::string> answers) {
        std::lock_guard l(m_mutex);
        m_answers[address] = {std::move(answers), 0};
    }
    void Answer(const std::string& address, std::string answer) {
        Answer(address, std::vector<std::string>{std::move(answer)});
    }

    // A context over this market, a fresh state and a recorder window (which
    // is also the chain): the shop's base address, the captured page, and
    // `lines` appended to the item buffer in order.
    SearchContext Context(const std::vector<std::string>& lines = {}, const std::string& shopAddress = "",
                          const std::string& capturedPage = "") {
        auto state = std::make_shared<SearchState>();
        state->SetBaseAddress(shopAddress);
        state->SetCapturedPage(capturedPage);
        for (const auto& line : lines)
            state->ItemIds().AppendUnique(line);
        window = std::make_shared<RecorderWindow>();
        SearchContext context;
        context.state = state;
        context.window = window;
        context.chain = window;
        context.fetch = [this](std::string_view address) { return fetch(std::string(address)); };
        context.sleep = [this](std::chrono::milliseconds pause) { record("sleep " + std::to_string(pause.count())); };
        context.clearBrowserCache = [this](CacheMode mode) {
            record(mode == CacheMode::TemporaryFiles ? "clear temporary" : "clear cookies");
        };
        m_state = state;
        return context;
    }
    // The walker tests' order of arguments.
    SearchContext WalkContext(const std::string& shopAddress, const std::string& capturedPage) {
        return Context({}, shopAddress, capturedPage);
    }

    std::vector<std::string> Events() const {
        std::lock_guard l(m_mutex);
        return m_events;
    }
    // The fetched addresses in order.
    std::vector<std::string> Fetches() const {
        std::vector<std::string> out;
        for (const std::string& e : Events())
            if (e.rfind("GET ", 0) == 0) out.push_back(e.substr(4));
        return out;
    }
    int FetchCount(const std::string& address) const {
        const std::vector<std::string> fetches = Fetches();
        return static_cast<int>(std::count(fetches.begin(), fetches.end(), address));
    }

    // The result rows of the last context, each as its nine cells.
    std::vector<std::vector<std::string>> Rows() const {
        std::vector<std::vector<std::string>> rows;
        if (!m_state) return rows;
        for (const ResultCells& cells : m_state->Results().CellRows()) rows.emplace_back(cells.begin(), cells.end());
        return rows;
    }
    const ResultTable& Results() const { return m_state->Results(); }

    std::shared_ptr<RecorderWindow> window;  // of the last context

private:
    Bytes fetch(const std::string& address) {
        std::lock_guard l(m_mutex);
        m_events.push_back("GET " + address);
        auto it = m_answers.find(address);
        if (it == m_answers.end() || it->second.answers.empty()) return {};
        Queue& q = it->second;
        const std::string& answer = q.answers[std::min(q.next, q.answers.size() - 1)];
        ++q.next;
        return answer;
    }
    void record(std::string event) {
        std::lock_guard l(m_mutex);
        m_events.push_back(std::move(event));
    }

    struct Queue {
        std::vector<std::string> answers;
        std::size_t next = 0;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Queue> m_answers;
    std::vector<std::string> m_events;
    std::shared_ptr<SearchState> m_state;
};

inline RecorderWindow& Recorder(const SearchContext& context) {
    return static_cast<RecorderWindow&>(*context.window);
}

}  // namespace rongfan::testing
