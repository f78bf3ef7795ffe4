/*
 * Decides, for each request, whether a wall answers in place of the page, and issues and checks
 * the passes that open the walls. The constructor flattens the marketplace-wide walls and then
 * each shop's walls into one list. Check walks that list under the mutex and keeps one state per
 * wall index and client, which moves from Armed to Up to Down. HasPass compares a session serial
 * or an issued x5sec count against the marks GoUp records. Seal and Unseal carry the blocked
 * address through the verify step inside a hash-checked hex token.
 */
#include "WallBook.h"

#include "Hash.h"

namespace rongfan::marketsim {
namespace {

// Writes all 64 bits as 16 lowercase hex digits, zero-padded, with the lowest nibble last: 0x1f
// gives "000000000000001f".
std::string Hex(std::uint64_t v) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (std::size_t i = 16; i-- > 0; v >>= 4)
        out[i] = kHex[v & 15];
    return out;
}

// These are the answer kinds a login wall replaces; any other kind goes through a login wall
// untouched.
bool CarriesData(PageKind kind) {
    return kind == PageKind::Listing || kind == PageKind::AsyncListing || kind == PageKind::Item ||
           kind == PageKind::Service;
}

}  // namespace

// The vector is filled only here, so a wall's index stays fixed and can be used as part of the key
// of m_states.
WallBook::WallBook(const Market& market, const SessionBook& sessions)
    : m_sessions(sessions), m_seed(market.Config().seed), m_autoPass(market.Config().autoPassSeconds) {
    for (const WallSetup& setup : market.Config().walls)
        m_walls.push_back({setup, nullptr});
    for (const auto& shop : market.Shops())
        for (const WallSetup& setup : shop->setup.walls)
            m_walls.push_back({setup, shop.get()});
}

// The marks record how many sessions and passes exist at this moment, so only ones issued later
// open the wall. The cleared window makes the rate count start again.
void WallBook::GoUp(ClientState& state, Clock::time_point now) const {
    state.phase = Phase::Up;
    state.since = now;
    state.sessionMark = m_sessions.Issued();
    state.passMark = m_passesIssued;
    state.passSeen = false;
    state.window.clear();
}

// With sessionMark 5, a session of serial 5 fails and serial 6 passes. A missing or unknown cookie
// never passes. An rgv587 wall opens only by time, never by a pass.
bool WallBook::HasPass(const Wall& wall, const ClientState& state, const Request& request) const {
    switch (wall.setup.kind) {
    case WallKind::Login: {
        const auto serial = m_sessions.SerialOf(request.cookie);
        return serial && *serial > state.sessionMark;
    }
    case WallKind::Slider:
    case WallKind::Sec: {
        const auto it = m_passes.find(std::string(SessionBook::CookieValue(request.cookie, PassCookieName)));
        return it != m_passes.end() && it->second > state.passMark;
    }
    case WallKind::Rgv587:
        return false;
    }
    return false;
}

std::optional<WallKind> WallBook::Check(const Request& request, const Answer& answer, Clock::time_point now) {
    // Requests that return here are not counted by any wall.
    if (m_walls.empty() || !answer.faultable) return std::nullopt;
    const std::string address = request.Absolute();
    // The lock covers the whole loop, because the states and m_passes are shared with IssuePass.
    std::lock_guard lock(m_mutex);
    std::optional<WallKind> verdict;
    for (std::size_t i = 0; i < m_walls.size(); ++i) {
        const Wall& wall = m_walls[i];
        const WallSetup& setup = wall.setup;
        if (wall.shop && answer.shop != wall.shop) continue;
        // A client's first request in scope creates its state in the Armed phase.
        ClientState& state = m_states[{i, request.client}];
        ++state.count;
        state.window.push_back(now);
        // Only times less than one second old stay: at now = t, an entry from t-1.0s is dropped
        // and one from t-0.9s is kept.
        while (!state.window.empty() && now - state.window.front() >= std::chrono::seconds(1))
            state.window.pop_front();

        const bool matches = setup.on.empty() || address.find(setup.on) != std::string::npos;
        // The count must be strictly above the rate, so rate=3 triggers on the fourth request
        // within one second.
        const bool overRate = setup.rate > 0 && static_cast<double>(state.window.size()) > setup.rate;
        // An after or rate of 0 means that trigger is absent. With after=3 and no on text, the
        // third request triggers the wall.
        const bool triggered = (setup.after == 0 || state.count >= static_cast<std::uint64_t>(setup.after)) &&
                               (setup.rate == 0 || overRate) && matches;
        if (state.phase == Phase::Armed && triggered) GoUp(state, now);
        // A wall that came down rises again only if it has a rate. Without one, it stays down for
        // that client.
        if (state.phase == Phase::Down && setup.rate > 0 && triggered) GoUp(state, now);
        if (state.phase != Phase::Up) continue;

        const auto up = now - state.since;
        if ((m_autoPass.count() > 0 && up >= m_autoPass) ||
            (setup.kind == WallKind::Rgv587 && up >= std::chrono::duration<double>(setup.forSeconds))) {
            state.phase = Phase::Down;
            state.window.clear();
            continue;
        }
        bool passes = HasPass(wall, state, request);
        // Restarting the window at the first accepted pass stops the requests made before it from
        // counting toward the rate.
        if (passes && !state.passSeen) {
            // The rate that raises the wall again is counted from the pass on.
            state.passSeen = true;
            state.window.assign(1, now);
        } else if (passes && setup.rate > 0 && triggered) {
            GoUp(state, now);
            passes = false;
        }
        const bool covered = matches && (setup.kind != WallKind::Login || CarriesData(answer.kind));
        // The first covering wall in list order decides the verdict. The loop still runs to the
        // end so that every wall counts the request.
        if (covered && !passes && !verdict) verdict = setup.kind;
    }
    return verdict;
}

// The value is a fixed prefix plus two 16-digit hashes of the seed and the running count, so a
// given seed always yields the same sequence. The stored count is later compared against each
// wall's passMark.
std::string WallBook::IssuePass() {
    std::lock_guard lock(m_mutex);
    ++m_passesIssued;
    std::string value =
        "7b22" + Hex(Mix({m_seed, 0x55ecull, m_passesIssued, 1})) + Hex(Mix({m_seed, 0x55ecull, m_passesIssued, 2}));
    m_passes.emplace(value, m_passesIssued);
    return value;
}

// Any value ever issued is known here, whichever wall it opens.
bool WallBook::KnownPass(std::string_view value) const {
    std::lock_guard lock(m_mutex);
    return m_passes.count(std::string(value)) > 0;
}

// The result is 16 hex digits of a hash keyed by the seed, followed by the address hex-encoded
// byte by byte. For example, "/a" ends in "2f61", and the token length is always 16 + 2n.
std::string WallBook::Seal(std::string_view address) const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = Hex(Mix({m_seed, 0x5ea1ull, HashText(address)}));
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

std::optional<std::string> WallBook::Unseal(std::string_view token) const {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // An odd length, or one shorter than the 16-digit hash, is rejected.
    if (token.size() < 16 || token.size() % 2 != 0) return std::nullopt;
    std::string address;
    for (std::size_t i = 16; i < token.size(); i += 2) {
        const int high = nibble(token[i]), low = nibble(token[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        address += static_cast<char>(high * 16 + low);
    }
    // The hash is recomputed from the decoded address. A changed address, or a token made under
    // another seed, does not match.
    if (token.substr(0, 16) != Hex(Mix({m_seed, 0x5ea1ull, HashText(address)}))) return std::nullopt;
    return address;
}

}  // namespace rongfan::marketsim
