/*
 * Converts shop kinds and run statuses to and from the words stored in the history file, using
 * each enumerator's value as its index into a word table.
 */
#include "history/HistoryTypes.h"

namespace rongfan::history {
namespace {

// The order must follow the enum declarations: ShopKind::Tmall, value 1, reads "tmall".
constexpr std::array<std::string_view, 2> KindWords{"taobao", "tmall"};
constexpr std::array<std::string_view, 5> StatusWords{"running", "complete", "partial", "blocked", "failed"};

}  // namespace

std::string_view ShopKindText(ShopKind kind) {
    return KindWords[static_cast<std::size_t>(kind)];
}

// Matching is exact and case-sensitive; an unknown word gives nullopt rather than a default.
std::optional<ShopKind> ShopKindFromText(std::string_view text) {
    for (std::size_t i = 0; i < KindWords.size(); ++i)
        if (KindWords[i] == text) return static_cast<ShopKind>(i);
    return std::nullopt;
}

std::string_view RunStatusText(RunStatus status) {
    return StatusWords[static_cast<std::size_t>(status)];
}

std::optional<RunStatus> RunStatusFromText(std::string_view text) {
    for (std::size_t i = 0; i < StatusWords.size(); ++i)
        if (StatusWords[i] == text) return static_cast<RunStatus>(i);
    return std::nullopt;
}

}  // namespace rongfan::history
