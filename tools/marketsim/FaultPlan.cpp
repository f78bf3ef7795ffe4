/*
 * Names fault kinds for the log and decides, per answer, an added latency and at most one fault.
 * It does so by hashing the shop's or the global seed with the address and with how often that
 * address was asked before, a count kept under a mutex.
 */
#include "FaultPlan.h"

#include "Hash.h"

namespace rongfan::marketsim {

std::string_view FaultName(FaultKind kind) {
    switch (kind) {
    case FaultKind::None:
        return "none";
    case FaultKind::Drop:
        return "drop";
    case FaultKind::Stall:
        return "stall";
    case FaultKind::Error500:
        return "error500";
    case FaultKind::Empty:
        return "empty";
    case FaultKind::Truncate:
        return "truncate";
    case FaultKind::ZeroByte:
        return "zero_byte";
    }
    return "?";
}

FaultPlan::FaultPlan(const MarketConfig& config) : m_config(config) {}

FaultDecision FaultPlan::Decide(const std::string& address, const Shop* shop, bool faultable) {
    FaultDecision decision;
    if (!faultable) return decision;
    // A shop's settings are laid over the global ones; without a shop only the global ones apply.
    const FaultSettings settings = shop ? shop->setup.faults.Over(m_config.faults) : m_config.faults;
    if (settings.scope && address.find(*settings.scope) == std::string::npos) return decision;
    auto set = [](const std::optional<double>& p) { return p && *p > 0; };
    // With no latency and no positive probability it returns before counting, so m_seen never
    // grows for such addresses.
    if (!settings.latencyMinMs && !set(settings.drop) && !set(settings.stall) && !set(settings.error500) &&
        !set(settings.empty) && !set(settings.truncate) && !set(settings.zeroByte))
        return decision;

    std::uint64_t occurrence = 0;
    {
        std::lock_guard lock(m_mutex);
        // The first ask of an address gets 0, the next 1, giving each retry a fresh draw.
        occurrence = m_seen[address]++;
    }
    const std::uint64_t seed = shop ? Mix({shop->setup.seed, HashText(shop->setup.host)}) : Mix({m_config.seed});
    const std::uint64_t key = Mix({seed, HashText(address), occurrence});

    if (settings.latencyMinMs) {
        // Uniform over [lo, hi]; with only a minimum of 100 set, the latency is always 100.
        const int lo = *settings.latencyMinMs, hi = settings.latencyMaxMs.value_or(lo);
        decision.latencyMs = lo + static_cast<int>(Mix({key, 0x1a7ull}) % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // Earlier kinds win when several would happen at once.
    const std::pair<FaultKind, const std::optional<double>*> order[] = {
        {FaultKind::Drop, &settings.drop},         {FaultKind::Stall, &settings.stall},
        {FaultKind::Error500, &settings.error500}, {FaultKind::Empty, &settings.empty},
        {FaultKind::Truncate, &settings.truncate}, {FaultKind::ZeroByte, &settings.zeroByte},
    };
    for (const auto& [kind, probability] : order) {
        if (!*probability || **probability <= 0) continue;
        // Each kind draws its own hash, so with drop and stall both at 0.1, stall is chosen about
        // 0.9 × 0.1 = 0.09 of the time.
        if (UnitInterval(Mix({key, static_cast<std::uint64_t>(kind)})) < **probability) {
            decision.kind = kind;
            break;
        }
    }
    return decision;
}

}  // namespace rongfan::marketsim
