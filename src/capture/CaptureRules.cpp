/*
 * Plain string tests on a captured page, with no window or network involved. One pass normalises
 * the page. Three checks then look for the capture markers, the login hint and the missing-shop
 * page, and a last function picks the walker from the shop address. The checks expect text that
 * has already been normalised, since their "page-info>" marker is written without the quote that
 * normalising removes.
 */
#include "capture/CaptureRules.h"

#include "host/EndpointTable.h"
#include "text/Gbk.h"
#include "text/Text.h"

namespace rongfan {

std::string NormaliseCapturedPage(std::string_view page) {
    // The order matters: the quoted page-info marker must be folded before the
    // quotes go, and the walkers rely on a page with no double quote at all.
    std::string text = ReplaceText(page, "page-info\">", "page-info>", MatchMode::AsciiCaseInsensitive);
    text = ReplaceText(text, "\"", "");
    return ReplaceText(text, "%3D", "=", MatchMode::AsciiCaseInsensitive);
}

bool IsCapturedPage(std::string_view normalisedPage) {
    return ContainsText(normalisedPage, "?mid=w") || ContainsText(normalisedPage, "page-info>");
}

bool ShowsLoginHint(std::string_view normalisedPage) {
    // A page with a capture marker is never a login hint, even when the marketplace title and the
    // certificate words also appear on it.
    if (IsCapturedPage(normalisedPage)) return false;
    return ContainsText(normalisedPage, RF_GBK("<title>淘宝网")) &&
           ContainsText(normalisedPage, RF_GBK("无法显示该网页")) && ContainsText(normalisedPage, RF_GBK("证书"));
}

bool ShowsMissingShop(std::string_view normalisedPage) {
    if (IsCapturedPage(normalisedPage)) return false;
    return ContainsText(normalisedPage, RF_GBK("店铺不存在")) ||
           ContainsText(normalisedPage, "<title>404 Not Found</title>");
}

WalkerChoice ChooseWalker(std::string_view shopAddress, std::string_view capturedPage) {
    if (ContainsText(shopAddress, EndpointTable::TaobaoDomain)) {
        // The address is tested for the Taobao domain before the Tmall marker, so an address that
        // holds both counts as Taobao. For a Taobao shop, "?mid=w" in the page picks the
        // asynchronous walker.
        return ContainsText(capturedPage, "?mid=w") ? WalkerChoice::TaobaoAsync : WalkerChoice::TaobaoPlain;
    }
    if (ContainsText(shopAddress, EndpointTable::TmallMarker)) return WalkerChoice::Tmall;
    return WalkerChoice::None;
}

}  // namespace rongfan
