#pragma once
// The walls the marketplace puts in front of traffic it distrusts.
#include <string_view>

namespace rongfan {

enum class WallKind {
    Login,     // a redirect to the login page: no login, or the login ran out
    Slider,    // the verification page with the slider (/_____tmd_____/punish)
    Security,  // the security check (sec.taobao.com/query.htm)
    Refusal,   // answers holding RGV587_ERROR ("too busy"), refused for too long
};

// A short English name ("login wall", "slider verification", "security check",
// "refusal (RGV587_ERROR)"), for messages.
std::string_view WallKindName(WallKind kind);

}  // namespace rongfan
