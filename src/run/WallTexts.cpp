/*
 * Builds the GBK status texts shown when a wall pauses or ends the run, or when the shop's or an
 * item's pages cannot be read. The pause and end texts share one builder that adds what is still
 * left.
 */
#include "run/WallTexts.h"

#include "text/Gbk.h"

namespace rongfan {

std::string WallName(WallKind kind) {
    switch (kind) {
    case WallKind::Login:
        return RF_GBK("淘宝网登录已失效");
    case WallKind::Slider:
        return RF_GBK("淘宝网要求滑块验证");
    case WallKind::Security:
        return RF_GBK("淘宝网要求安全验证");
    case WallKind::Refusal:
        return RF_GBK("淘宝网拒绝访问（访问过于频繁）");
    }
    // Reached only for a value outside the four enumerators: an empty name.
    return {};
}

namespace {

std::string remaining(std::string text, const RunWall& wall) {
    // While the item list is incomplete, the count of items found so far is reported instead of a
    // remaining count.
    if (!wall.ListComplete())
        return text + RF_GBK("商品列表尚未取完（已找到 ") + std::to_string(wall.itemsTotal) + RF_GBK(" 件）");
    return text + RF_GBK("还有 ") + std::to_string(wall.ItemsRemaining()) + RF_GBK(" 件商品未完成");
}

}  // namespace

std::string WallStatus(const RunWall& wall) {
    return remaining(WallName(wall.kind) + RF_GBK("，搜索已暂停："), wall);
}

std::string WallEndedStatus(const RunWall& wall) {
    return remaining(WallName(wall.kind) + RF_GBK("，搜索已结束："), wall);
}

std::string ItemLayoutUnrecognisedStatus() {
    return RF_GBK("无法识别商品页面：淘宝网的页面格式可能已改变，本次结果不可用。");
}

std::string ListingLayoutUnrecognisedStatus() {
    return RF_GBK("无法识别店铺的商品列表：淘宝网的页面格式可能已改变。");
}

std::string MissingShopStatus() {
    return RF_GBK("店铺不存在，请检查店铺首页网址！");
}

}  // namespace rongfan
