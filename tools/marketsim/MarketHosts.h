#pragma once
// The marketplace's own host names. The simulator keeps its copy rather than
// reading the program's table: a wrong name in the program must meet a
// marketplace that answers under the real one.
#include <string_view>

namespace rongfan::marketsim::hosts {

inline constexpr std::string_view TaobaoDomain = "taobao.com";
inline constexpr std::string_view TmallMarker = "tmall.";
inline constexpr std::string_view TmallDomain = "tmall.com";
inline constexpr std::string_view TaobaoItem = "item.taobao.com";
inline constexpr std::string_view TmallItem = "detail.tmall.com";
inline constexpr std::string_view TmallHkItem = "detail.tmall.hk";
inline constexpr std::string_view Counter = "count.taobao.com";
inline constexpr std::string_view DetailSkip = "detailskip.taobao.com";
inline constexpr std::string_view RateCounter = "rate.taobao.com";
inline constexpr std::string_view TmallRating = "dsr-rate.tmall.com";
inline constexpr std::string_view NoShop = "www.taobao.com";
inline constexpr std::string_view Security = "sec.taobao.com";

}  // namespace rongfan::marketsim::hosts
