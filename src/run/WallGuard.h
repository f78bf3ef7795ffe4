#pragma once
// The run's way to the network: every answer is classified before a routine
// sees it, refusals are waited out, and the first wall stops every further
// request of the run until the wall is passed. A walk or a harvest does not
// spend its retries against a wall: once one stands, a fetch asks nothing and
// comes back empty at once. Any number of threads fetch through one guard.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "host/HttpSession.h"
#include "run/AnswerKind.h"

namespace rongfan {

// A refused request is asked again after a pause that doubles each time, from
// `first` up to `longest`; a refusal after the longest pause counts as a wall.
struct RefusalPauses {
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds longest{60000};
};

// A wall the run met.
struct MetWall {
    WallKind kind = WallKind::Login;
    std::string address;      // what the run asked for
    std::string wallAddress;  // where the answer led (the wall's own page); the address itself when it led nowhere
};

struct GuardedAnswer {
    AnswerKind kind = AnswerKind::Failed;
    bool asked = false;  // false when a wall stood and no request went out
    FetchResult result;

    // What the routines read: the body of an answer, whatever its status;
    // nothing for a failed fetch or a wall.
    Bytes TakeBody() { return kind == AnswerKind::Answer ? std::move(result.body) : Bytes{}; }
};

class WallGuard {
public:
    using Fetcher = std::function<FetchResult(std::string_view address, std::stop_token stop)>;
    // Waits, or less when `stop` is requested; true when the whole pause passed.
    using Pauser = std::function<bool(std::chrono::milliseconds pause, std::stop_token stop)>;

    WallGuard(Fetcher fetch, Pauser pause, RefusalPauses refusals = {});

    // Told once per wall, on the thread that met it, before that fetch returns.
    void SetWallHandler(std::function<void(const MetWall&)> handler);

    // One request of `address` (more while it is refused), classified.
    GuardedAnswer Fetch(std::string_view address, std::stop_token stop);

    // One request of `address` whether or not a wall stands, classified as it
    // came, without waiting out a refusal and without putting a wall up: the
    // probe that tells whether a wall has been passed.
    GuardedAnswer Probe(std::string_view address, std::stop_token stop);

    std::optional<MetWall> Wall() const;
    // The wall was passed: requests go out again.
    void Clear();

private:
    void meet(MetWall wall);

    Fetcher m_fetch;
    Pauser m_pause;
    RefusalPauses m_refusals;
    mutable std::mutex m_mutex;
    std::optional<MetWall> m_wall;
    std::function<void(const MetWall&)> m_onWall;
};

}  // namespace rongfan
