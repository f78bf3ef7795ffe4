/*
 * Builds shop pages: the home page, the search result page, the JSONP answer of the asynchronous
 * search, a redirect page and a missing-shop page, all in GBK. Head, Header and Footer frame the
 * home and search pages; Header opens the #page block that Footer closes, so they go together. The
 * search page and the JSONP answer share Listing, which combines sort links, a small pager, rows
 * of item cards in the shop's marketplace style, BottomPager and optionally Recommendations. Item
 * and result-page addresses depend on the shop's ShopKind and Layout, through ItemLink and
 * PageLink.
 */
#include "ListingPages.h"

#include "Encoding.h"
#include "MarketHosts.h"
#include "Markup.h"

#include <algorithm>

namespace rongfan::marketsim {
namespace {

std::string N(long long v) {
    return std::to_string(v);
}

// An item's address in a shop's listings. A shop whose listing layout changed
// links the newer form, /item/<id>.htm, which the program does not read.
std::string ItemLink(const Shop& shop, std::string_view id) {
    // Taobao shops link the shared item host and others their own itemBase. On an unchanged
    // layout, id "5" gives "//<base>/item.htm?id=5".
    const std::string base = shop.IsTaobao() ? std::string(hosts::TaobaoItem) : shop.itemBase;
    if (shop.setup.layout == Layout::ChangedListing) return "//" + base + "/item/" + std::string(id) + ".htm";
    return "//" + base + "/item.htm?id=" + std::string(id);
}

// `link` with more query parameters, written as "&k=v" or "&amp;k=v".
std::string WithParameters(const std::string& link, std::string_view parameters) {
    // A link that already has a query simply gets the parameters appended. An empty parameter
    // string leaves the link as it is.
    if (link.find('?') != std::string::npos || parameters.empty()) return link + std::string(parameters);
    // Without a '?', the first separator is dropped: five characters for "&amp;", otherwise one,
    // which expects a plain '&'. For example, "//h/item/5.htm" with "&amp;rn=0" becomes
    // "//h/item/5.htm?rn=0".
    parameters.remove_prefix(parameters.starts_with("&amp;") ? 5 : 1);
    return link + "?" + std::string(parameters);
}

// Address of result page k as the shop's own pager writes it.
std::string PageLink(const Shop& shop, int k) {
    const std::string host = "//" + shop.setup.host + "/search.htm?";
    // Separators are written as &amp; because these addresses go into href attributes. TaobaoAsync
    // and every other kind except TaobaoPlain carry the widget mid and end in #anchor. TaobaoPlain
    // uses its own page key instead: pageKey "p" with k 3 ends in "&amp;p=3", with no anchor.
    switch (shop.setup.kind) {
    case ShopKind::TaobaoAsync:
        return host + "mid=w-" + shop.shopNumber + "-0&amp;search=y&amp;spm=a1z10.3-c.0.0&amp;orderType=hotsell_desc" +
               "&amp;pageNo=" + N(k) + "#anchor";
    case ShopKind::TaobaoPlain:
        return host + "orderType=hotsell_desc&amp;" + shop.setup.pageKey + "=" + N(k);
    default:
        return host + "mid=w-" + shop.shopNumber + "-0&amp;search=y&amp;pageNo=" + N(k) + "#anchor";
    }
}

std::string HiddenSearchAddress(const Shop& shop) {
    // The shop number serves as both mid and wid. SearchPage adds this input for every kind except
    // TaobaoPlain, and RedirectSearchPage always adds it.
    return "<input id=\"J_ShopAsynSearchURL\" type=\"hidden\" value=\"/i/asynSearch.htm?mid=w-" + shop.shopNumber +
           "-0&wid=" + shop.shopNumber + "&path=/search.htm&amp;search=y\" />\n";
}

std::string FirstPrice(const Item& item) {
    return item.price.First();
}

std::string TaobaoCard(const Shop& shop, const Item& item, bool async) {
    // Sales show deals30, and the comment count shows reviews. The name link gets the scene
    // parameter only for the asynchronous listing, after the id query or after a new '?' on the
    // changed layout.
    const std::string link = ItemLink(shop, item.id);
    std::string out = "<dl class=\"item \" data-id=\"" + item.id + "\">\n";
    out += "<dt class=\"photo\"><a href=\"" + link + "\" target=\"_blank\"><img alt=\"" + item.title +
           "\" data-ks-lazyload=\"//" + item.listPicture + "_240x240.jpg\" src=\"//g.alicdn.com/s.gif\"></a></dt>\n";
    // The asynchronous listing tags the name link with the shop scene; the plain one does not.
    out += "<dd class=\"detail\"><a class=\"item-name\" href=\"" +
           WithParameters(link, async ? "&scene=taobao_shop" : "") + "\" target=\"_blank\">" + item.title + "</a>\n";
    out += "<div class=\"attribute\"><div class=\"cprice-area\"><span class=\"symbol\">&yen;</span><span "
           "class=\"c-price\">" +
           FirstPrice(item) + " </span></div>\n";
    out += "<div class=\"sale-area\">" + MS_GBK("已售：") + "<span class=\"sale-num\">" + N(item.deals30) + "</span>" +
           MS_GBK("件") + "</div></div></dd>\n";
    out += "<dd class=\"rates\"><div class=\"title\">" + MS_GBK("评论(") + "<a href=\"" +
           WithParameters(link, "&on_comment=1") + "\" target=\"_blank\"><span>" + N(item.reviews) +
           "</span></a>)</div></dd>\n</dl>\n";
    return out;
}

std::string TmallCard(const Shop& shop, const Item& item, bool async) {
    const std::string link = ItemLink(shop, item.id);
    // rn carries the item token, and abbucket is item.serial modulo 20, so a value from 0 to 19.
    const std::string tail = "&amp;rn=" + item.token + "&amp;abbucket=" + N(static_cast<long long>(item.serial % 20));
    std::string out = "<dl class=\"item J_TGoldData\" data-id=\"" + item.id + "\">\n";
    // The asynchronous listing links the photo without parameters, as the live site does.
    out += "<dt class=\"photo\"><a href=\"" + WithParameters(link, async ? "" : tail) +
           "\" target=\"_blank\"><img alt=\"" + item.title + "\" data-ks-lazyload=\"//" + item.listPicture +
           "_180x180.jpg\" src=\"//assets.alicdn.com/s.gif\"></a></dt>\n";
    // Unlike the photo, the name link carries the tail in both listings.
    out += "<dd class=\"detail\"><a class=\"item-name J_TGoldData\" href=\"" + WithParameters(link, tail) +
           "\" target=\"_blank\">" + item.title + "</a>\n";
    // Tmall cards show soldTotal, where Taobao cards show deals30.
    out += "<div class=\"attribute\"><div class=\"cprice-area\"><span class=\"symbol\">&yen;</span><span "
           "class=\"c-price\">" +
           FirstPrice(item) + "</span></div><div class=\"sale-area\">" + MS_GBK("总销量：") +
           "<span class=\"sale-num\">" + N(item.soldTotal) + "</span></div></div></dd>\n";
    out += "<dd class=\"rates\"><div class=\"title\"><h4>" + MS_GBK("评价: ") + "<a href=\"" +
           WithParameters(link, "&amp;on_comment=1") + "\" target=\"_blank\"><span>" + N(item.reviews) +
           "</span></a></h4></div></dd>\n</dl>\n";
    return out;
}

std::string NumberLinks(const Shop& shop, int page, int pages) {
    std::string out;
    // The current page is plain text in class page-cur; every other number links through PageLink.
    auto link = [&](int k) {
        out += k == page ? "<a class=\"page-cur\">" + N(k) + "</a>\n"
                         : "<a class=\"J_SearchAsync\" href=\"" + PageLink(shop, k) + "\">" + N(k) + "</a>\n";
    };
    // Shows a window of two pages either side, clamped to 1 and pages, with the first and last
    // pages linked beyond it. Page 6 of 10 gives 1 ... 4 5 6 7 8 ... 10. Page 4 of 10 gives 1 2 3
    // 4 5 6 ... 10, with no gap after 1. With pages 0 the result is empty.
    const int from = std::max(1, page - 2), to = std::min(pages, page + 2);
    if (from > 1) link(1);
    if (from > 2) out += "<span class=\"break\">...</span>\n";
    for (int k = from; k <= to; ++k)
        link(k);
    if (to < pages - 1) out += "<span class=\"break\">...</span>\n";
    if (to < pages) link(pages);
    return out;
}

std::string BottomPager(const Shop& shop, int page, int pages) {
    std::string out = "<div class=\"pagination\">\n";
    // Page 1 or lower gets a disabled previous marker instead of a link.
    out += page <= 1 ? "<a class=\"disable\">" + MS_GBK("上一页") + "</a>\n"
                     : "<a class=\"J_SearchAsync prev\" href=\"" + PageLink(shop, page - 1) + "\">" + MS_GBK("上一页") +
                           "</a>\n";
    out += NumberLinks(shop, page, pages);
    // Next is disabled once page reaches pages, which also covers a shop claiming no pages.
    out += page >= pages ? "<a class=\"disable\">" + MS_GBK("下一页") + "</a>\n"
                         : "<a class=\"J_SearchAsync next\" href=\"" + PageLink(shop, page + 1) + "\">" +
                               MS_GBK("下一页") + "</a>\n";
    // The jump form's hidden field keeps the hot-sales order for Taobao shops and search=y for the
    // others.
    out += "<form action=\"//" + shop.setup.host + "/search.htm\" method=\"get\" class=\"form\">\n";
    if (shop.IsTaobao())
        out += "<input type=\"hidden\" name=\"orderType\" value=\"hotsell_desc\" />\n";
    else
        out += "<input type=\"hidden\" name=\"search\" value=\"y\" />\n";
    // The page field is named like the shop's own pager: the pageKey for TaobaoPlain, pageNo
    // otherwise.
    out += "<span class=\"page-skip\">" + MS_GBK("共") + N(pages) + MS_GBK("页，到第") +
           " <input type=\"text\" value=\"" + N(page) + "\" size=\"3\" name=\"" +
           (shop.setup.kind == ShopKind::TaobaoPlain ? shop.setup.pageKey : std::string("pageNo")) + "\"> " +
           MS_GBK("页") + "</span>\n<button type=\"submit\" class=\"J_Submit\">" + MS_GBK("确定") +
           "</button>\n</form>\n</div>\n";
    return out;
}

std::string SortLinks(const Shop& shop) {
    const std::string base = "//" + shop.setup.host + "/search.htm?";
    // All four orders link to the bare search address without page or widget parameters, and the
    // first is marked active on every page.
    return "<a class=\"fType-w active\" href=\"" + base + "orderType=coefp_desc\">" + MS_GBK("综合排序") +
           "</a>\n<a class=\"fType-w\" href=\"" + base + "orderType=hotsell_desc\">" + MS_GBK("销量") +
           "</a>\n<a class=\"fType-w\" href=\"" + base + "orderType=newOn_desc\">" + MS_GBK("新品") +
           "</a>\n<a class=\"fType-w\" href=\"" + base + "orderType=price_asc\">" + MS_GBK("价格") + "</a>\n";
}

std::string Recommendations(const Market& market, const Shop& shop, int page) {
    // Recommendations use item ids from market.ForeignIds(), not this shop's own items.
    const auto foreign = market.ForeignIds();
    std::string out = "<div class=\"comboHd\"><h4>" + MS_GBK("掌柜推荐") + "</h4><ul class=\"combo-list\">\n";
    for (int k = 0; k < 4; ++k) {
        // Starts at index page and takes four consecutive ids, wrapping modulo the list size. Page
        // 3 of a six-id list shows indexes 3, 4, 5, 0.
        const std::string& id = foreign[static_cast<std::size_t>(page + k) % foreign.size()];
        // Tmall links gain "?rn=0" through WithParameters; Taobao links stay bare.
        const std::string link = shop.IsTaobao() ? ItemLink(shop, id) : WithParameters(ItemLink(shop, id), "&amp;rn=0");
        out += "<li><a href=\"" + link + "\" target=\"_blank\"><img src=\"//img.alicdn.com/bao/uploaded/i2/T1" + id +
               ".jpg_80x80.jpg\" /></a><p><a href=\"" + link + "\" target=\"_blank\">" + MS_GBK("推荐宝贝") +
               "</a></p></li>\n";
    }
    return out + "</ul></div>\n";
}

// The listing block: counter and small pager, the item cards, the full pager.
std::string Listing(const Market& market, const Shop& shop, int page, bool async, bool recommend) {
    const int pages = shop.ClaimedPages();
    // A shop claiming no pages shows "0/0"; otherwise the counter is page/pages, such as "2/7".
    const std::string counter = pages == 0 ? "0/0" : N(page) + "/" + N(pages);
    const auto items = shop.PageItems(page);
    std::string out = "<div class=\"J_TItems\">\n<div class=\"filter clearfix J_TFilter\">\n" + SortLinks(shop);
    // Taobao's small pager writes the direction words as link text. Both branches close the pager
    // and then the filter block.
    if (shop.IsTaobao()) {
        out += "<div class=\"ui-page-s\"><span class=\"page-info\">" + counter + "</span>\n";
        out += page <= 1 ? "<a class=\"disable\">" + MS_GBK("上一页") + "</a>\n"
                         : "<a class=\"J_SearchAsync prev\" href=\"" + PageLink(shop, page - 1) + "\">" +
                               MS_GBK("上一页") + "</a>\n";
        out += page >= pages ? "<a class=\"disable\">" + MS_GBK("下一页") + "</a>\n"
                             : "<a class=\"J_SearchAsync next\" href=\"" + PageLink(shop, page + 1) + "\">" +
                                   MS_GBK("下一页") + "</a>\n";
        out += "</div>\n</div>\n";
    } else {
        // Tmall's small pager shows arrows and names the directions only in titles.
        out += "<p class=\"ui-page-s\"><b class=\"ui-page-s-len\">" + counter + "</b>";
        out += page <= 1 ? "<b class=\"ui-page-s-prev\" title=\"" + MS_GBK("上一页") + "\">&lt;</b>"
                         : "<a class=\"ui-page-s-prev\" title=\"" + MS_GBK("上一页") + "\" href=\"" +
                               PageLink(shop, page - 1) + "\">&lt;</a>";
        out += page >= pages ? "<b class=\"ui-page-s-next\" title=\"" + MS_GBK("下一页") + "\">&gt;</b>"
                             : "<a class=\"ui-page-s-next\" title=\"" + MS_GBK("下一页") + "\" href=\"" +
                                   PageLink(shop, page + 1) + "\">&gt;</a>";
        out += "</p>\n</div>\n";
    }
    if (items.empty()) {
        out += "<p class=\"item-not-found\">" + MS_GBK("没找到符合条件的商品,换个条件或关键词试试吧") + "</p>\n";
    } else {
        // Cards go in rows of four for Taobao and five for Tmall. A row opens at each multiple of
        // perLine and closes on its last card or on the final item, so seven Tmall items make rows
        // of five and two.
        const std::size_t perLine = shop.IsTaobao() ? 4 : 5;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i % perLine == 0) out += "<div class=\"item" + N(static_cast<long long>(perLine)) + "line1\">\n";
            out += shop.IsTaobao() ? TaobaoCard(shop, items[i], async) : TmallCard(shop, items[i], async);
            if (i % perLine == perLine - 1 || i + 1 == items.size()) out += "</div>\n";
        }
    }
    // The full pager comes after the cards even when the page has no items.
    out += BottomPager(shop, page, pages);
    out += "</div>\n";
    // Recommendations come after J_TItems has been closed.
    if (recommend) out += Recommendations(market, shop, page);
    return out;
}

std::string MarketplaceSuffix(const Shop& shop) {
    if (shop.IsTaobao()) return MS_GBK("淘宝网");
    return shop.IsHongKong() ? MS_GBK("天猫国际Tmall.HK") : MS_GBK("天猫Tmall.com");
}

std::string Head(const Shop& shop, const std::string& title) {
    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>" + title + "</title>\n";
    out += "<meta name=\"keywords\" content=\"" + shop.name + "\" />\n";
    out += "<link rel=\"stylesheet\" href=\"//g.alicdn.com/shop/wangpu/1.0.4/??css/base.css,css/shop-pc.css\" />\n";
    out += "<script src=\"//g.alicdn.com/kissy/k/1.4.14/seed-min.js\" charset=\"utf-8\"></script>\n";
    // isTmall is true for every shop that is not Taobao, Hong Kong ones included.
    out += "<script type=\"text/javascript\">\nvar shop_config = {shopId: '" + shop.shopId + "', userId: '" +
           shop.sellerId + "', shopName: '" + UnicodeEscapes(shop.nameUtf8) +
           "', isTmall: " + (shop.IsTaobao() ? "false" : "true") + ", pageType: 'shop'};\n";
    out += "KISSY.config({combine: true, packages: [{name: 'wangpu', path: '//g.alicdn.com/shop/wangpu/1.0.4/', "
           "charset: 'utf-8'}]});\n</script>\n</head>\n";
    return out;
}

std::string Header(const Shop& shop) {
    // Opens the #page block that Footer's last div closes.
    std::string out = "<div id=\"page\">\n<div id=\"site-nav\"><ul class=\"site-nav-bd\"><li><a "
                      "href=\"//www.taobao.com/\">" +
                      MS_GBK("淘宝网首页") + "</a></li><li><a href=\"//i.taobao.com/my_taobao.htm\">" +
                      MS_GBK("我的淘宝") + "</a></li><li><a href=\"//cart.taobao.com/cart.htm\">" + MS_GBK("购物车") +
                      "</a></li></ul></div>\n";
    // Every menu link points at the shop's own setup.host.
    out += "<div id=\"hd\"><div class=\"shop-name\"><a class=\"shop-name-link\" href=\"//" + shop.setup.host + "\">" +
           shop.name + "</a></div>\n<ul class=\"menu-list\"><li><a href=\"//" + shop.setup.host + "\">" +
           MS_GBK("首页") + "</a></li><li><a href=\"//" + shop.setup.host + "/search.htm?search=y\">" +
           MS_GBK("所有宝贝") + "</a></li><li><a href=\"//" + shop.setup.host + "/category.htm\">" +
           MS_GBK("宝贝分类") + "</a></li></ul></div>\n";
    return out;
}

std::string Footer() {
    // The final div closes the #page block opened by Header.
    return "<div id=\"ft\"><p><a href=\"//www.taobao.com/about/\">" + MS_GBK("关于淘宝") +
           "</a> <a href=\"//s.click.taobao.com/t?e=m%3D2%26s%3DkP7zGc8sTXR\">" + MS_GBK("合作伙伴") +
           "</a> <a href=\"//www.taobao.com/help/\">" + MS_GBK("帮助中心") + "</a></p>\n<p>&copy; 2003-2014 " +
           "Taobao.com " + MS_GBK("版权所有") + "</p></div>\n</div>\n";
}

}  // namespace

std::string HomePage(const Market& market, const Shop& shop) {
    (void)market;
    // The market parameter is unused here. The title is "首页-" followed by the shop name and the
    // marketplace suffix.
    std::string out = Head(shop, MS_GBK("首页-") + shop.name + "-" + MarketplaceSuffix(shop));
    out += "<body class=\"shop-home\">\n" + Header(shop);
    out += "<div id=\"bd\"><div class=\"J_TModule\" data-title=\"" + MS_GBK("宝贝推荐") +
           "\"><div class=\"skin-box-bd\"><ul class=\"shop-list\">\n";
    // Features the shop's first items in stored order, at most eight, and fewer for a smaller
    // shop.
    const std::size_t featured = std::min<std::size_t>(8, shop.items.size());
    for (std::size_t i = 0; i < featured; ++i) {
        const Item& item = shop.items[i];
        const std::string link = ItemLink(shop, item.id);
        out += "<li><a href=\"" + link + "\" target=\"_blank\"><img src=\"//" + item.listPicture +
               "_240x240.jpg\" /></a><p class=\"desc\"><a href=\"" + link + "\" target=\"_blank\">" + item.title +
               "</a></p><p class=\"price\"><span>&yen;</span>" + FirstPrice(item) + "</p></li>\n";
    }
    out += "</ul></div></div></div>\n" + Footer() + "</body>\n</html>\n";
    return out;
}

std::string SearchPage(const Market& market, const Shop& shop, int page) {
    const std::string title = MS_GBK("所有宝贝-") + shop.name + "-" + MarketplaceSuffix(shop);
    std::string out = Head(shop, title);
    out += "<body class=\"shop-search\">\n" + Header(shop);
    out += "<div id=\"bd\"><div class=\"layout grid-m0s5\"><div class=\"col-main\"><div class=\"main-wrap\">\n";
    out += "<div class=\"J_TModule\" data-widgetid=\"" + shop.shopNumber + "\" id=\"shop" + shop.shopNumber +
           "\" data-componentid=\"4010\" data-title=\"" + MS_GBK("宝贝列表") + "\">\n";
    out += "<div class=\"skin-box tb-module tshop-pbsm tshop-pbsm-shop-srch-list\">\n<div "
           "class=\"skin-box-hd\"><h3><span>" +
           MS_GBK("搜索结果") + "</span></h3></div>\n<div class=\"skin-box-bd\">\n";
    // The non-asynchronous listing is rendered directly into the page. The hidden asynchronous
    // address is added for every kind except TaobaoPlain.
    if (shop.setup.kind != ShopKind::TaobaoPlain) out += HiddenSearchAddress(shop);
    // The plain Taobao page is read as a whole, so it carries no links to other shops' items.
    out += Listing(market, shop, page, false, shop.setup.kind != ShopKind::TaobaoPlain);
    out += "</div>\n</div>\n</div>\n</div></div></div></div>\n" + Footer() + "</body>\n</html>\n";
    return out;
}

std::string AsyncSearchAnswer(const Market& market, const Shop& shop, int page, bool ownWidget,
                              std::string_view callback) {
    std::string markup;
    if (ownWidget) {
        // The shop's own widget gets the full listing with recommendations, with cards built in
        // their asynchronous form.
        markup = Listing(market, shop, page, true, true);
    } else {
        // Any other widget gets the same listing frame built from a copy of the shop, with its
        // items cleared and claimedPages set to 0, and no recommendations.
        Shop empty = shop;
        empty.items.clear();
        empty.setup.claimedPages = 0;
        markup = Listing(market, empty, page, true, false);
    }
    // Without a callback name the answer uses "jsonp" plus 140 plus page modulo 50, so page 3
    // gives "jsonp143".
    const std::string name = callback.empty() ? "jsonp" + N(140 + page % 50) : std::string(callback);
    // The markup is escaped to fit inside a script string literal passed to the callback.
    return name + "(\"" + EscapeForScriptString(markup) + "\")";
}

std::string RedirectSearchPage(const Shop& shop) {
    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>" + shop.name + "-" +
                      MarketplaceSuffix(shop) + "</title>\n";
    // Sends the browser to search.htm on setup.target by script, while still carrying the hidden
    // asynchronous search address in the body.
    out += "<script type=\"text/javascript\">window.location.href='http://" + shop.setup.target +
           "/search.htm?search=y';</script>\n</head>\n<body>\n" + HiddenSearchAddress(shop) + "</body>\n</html>\n";
    return out;
}

std::string NoShopPage() {
    // Holds no shop values: only a title, a notice and a link to the marketplace home.
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>" + MS_GBK("店铺不存在") +
           "</title>\n</head>\n<body>\n<div class=\"error-notice\"><h2>" +
           MS_GBK("您查看的店铺不存在，可能已被删除或者店铺地址有误。") + "</h2><p><a href=\"//www.taobao.com/\">" +
           MS_GBK("去淘宝网首页") + "</a></p></div>\n</body>\n</html>\n";
}

}  // namespace rongfan::marketsim
