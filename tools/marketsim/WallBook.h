#pragma once
// The walls: when the marketplace starts to distrust a client (a peer
// address), which answers it replaces with a wall, and what passes a wall.
// Every wall keeps its own count and one-second window of each client's
// requests in its scope (every marketplace answer, or one shop's).
//
// A wall goes up for a client at the first request that meets all of its
// triggers (after=N: the client's Nth request in scope or later; rate=R: more
// than R requests in the last second; on=TEXT: the address holds TEXT; none
// given: the first request). Once up it replaces the answers it covers
// (on=TEXT: only addresses holding TEXT; login: only pages that carry data)
// until it is passed:
//   login   — by a session issued after the wall went up (a new login);
//   slider, sec — by an x5sec cookie issued after the wall went up;
//   rgv587  — by time: it answers for its for=T seconds, then comes down;
//   any     — by time, when --auto-pass is set: then it comes down entirely.
// A wall that came down by time rises again only on a rate trigger; a
// client with a valid pass that goes over the rate again meets a fresh wall
// that its old pass no longer opens.
#include "HttpMessage.h"
#include "MarketConfig.h"
#include "SessionBook.h"
#include "ShopModel.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rongfan::marketsim {

inline constexpr std::string_view PassCookieName = "x5sec";

class WallBook {
public:
    using Clock = std::chrono::steady_clock;

    WallBook(const Market& market, const SessionBook& sessions);

    // The wall that answers `request` instead of `answer`, if any. Counts the
    // request for every wall whose scope it is in.
    std::optional<WallKind> Check(const Request& request, const Answer& answer, Clock::time_point now);

    // A new x5sec value: it opens the slider and sec walls that are up now.
    std::string IssuePass();
    bool KnownPass(std::string_view value) const;

    // The address a wall sent the client away from, sealed into an opaque
    // token (x5secdata) and opened again; nullopt for a token we did not make.
    std::string Seal(std::string_view address) const;
    std::optional<std::string> Unseal(std::string_view token) const;

private:
    struct Wall {
        WallSetup setup;
        const Shop* shop = nullptr;  // null: every marketplace answer
    };
    enum class Phase { Armed, Up, Down };
    struct ClientState {
        std::uint64_t count = 0;
        std::deque<Clock::time_point> window;
        Phase phase = Phase::Armed;
        Clock::time_point since;
        std::uint64_t sessionMark = 0;  // sessions up to this serial were issued before the wall went up
        std::uint64_t passMark = 0;     // likewise x5sec values
        bool passSeen = false;          // the client has shown a pass that opens this wall
    };

    void GoUp(ClientState& state, Clock::time_point now) const;
    bool HasPass(const Wall& wall, const ClientState& state, const Request& request) const;

    const SessionBook& m_sessions;
    std::uint64_t m_seed;
    std::chrono::duration<double> m_autoPass;
    std::vector<Wall> m_walls;
    mutable std::mutex m_mutex;
    std::map<std::pair<std::size_t, std::string>, ClientState> m_states;
    std::unordered_map<std::string, std::uint64_t> m_passes;
    std::uint64_t m_passesIssued = 0;
};

}  // namespace rongfan::marketsim
