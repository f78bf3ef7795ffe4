#pragma once
// What an answer of the marketplace was, to a run: an answer to read, a fetch
// that failed, or one of the walls the marketplace puts in front of traffic it
// distrusts. The routines only ever see bytes (empty on failure); the run reads
// the whole answer first, so a wall is never taken for a page without items.
#include <optional>
#include <string_view>

#include "host/HttpSession.h"
#include "run/WallKind.h"

namespace rongfan {

enum class AnswerKind { Answer, Failed, LoginWall, SliderWall, SecurityWall, Refusal };

// Addresses decide a wall wherever the fetch was led (every redirect and the
// final address), so a login page or a punish page that did not load is still
// a wall. Bodies decide only where an address cannot: the slider and security
// pages, and the refusal, written into a small answer (a page of a few
// kilobytes, a service's JSON) rather than reached by a redirect. A large page
// that merely mentions such a text (a script, a title) stays an answer.
AnswerKind ClassifyAnswer(const FetchResult& result);

// The first address the fetch was led to that is a wall's own page (a login
// page, a punish page, a security check); empty when it was led to none.
std::string_view WallPageOf(const FetchResult& result);

// The wall an answer kind stands for; nothing for an answer or a failed fetch.
std::optional<WallKind> WallOf(AnswerKind kind);

}  // namespace rongfan
