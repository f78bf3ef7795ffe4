#pragma once
// What the walls show: the slider verification page, the security check
// page and the RGV587 answers. GBK, shaped like the marketplace's own.
#include <string>
#include <string_view>

namespace rongfan::marketsim {

// The text an rgv587 wall answers with.
inline constexpr std::string_view Rgv587Text = "RGV587_ERROR::SM::哎哟喂,被挤爆啦,请稍后重试!";

// /_____tmd_____/punish?x5secdata=TOKEN: the slider; its control is the link
// (id "nc_1_verify") and the form to /_____tmd_____/verify?x5secdata=TOKEN&slidedata=ok.
std::string PunishPage(std::string_view token, bool failed);
// sec.taobao.com/query.htm: the security check; its form goes to
// /query.htm?action=QueryAction&event_submit_do_unlock=ok&smReturn=…&checkcode=TEXT.
std::string SecurityPage(std::string_view smApp, std::string_view smReturn, bool failed);
// An rgv587 wall on a page, and on a service called with `callback`.
std::string Rgv587Page();
std::string Rgv587Script(std::string_view callback);

}  // namespace rongfan::marketsim
