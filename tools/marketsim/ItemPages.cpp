/*
 * Builds item detail pages in two marketplace layouts, plus a missing-item page, each declared GBK
 * in its meta tag. Each page is built by appending to one string. The item's and shop's own values
 * (id, title, price text, pictures, seller and shop ids, token) go into fixed places, and most of
 * the bytes come from one shared Filler of styles, module script, description paragraphs and
 * footer. That Filler is built on first use and reused by every page. TaobaoItemPage and
 * TmallItemPage both hand over to ChangedItemPage when the shop's layout is Layout::ChangedItems.
 * PadItemPage enlarges a finished page afterwards by repeating the shared description before its
 * closing body tag.
 */
#include "ItemPages.h"

#include "Encoding.h"
#include "Hash.h"
#include "MarketHosts.h"
#include "Markup.h"
#include "Words.h"

namespace rongfan::marketsim {
namespace {

std::string N(long long v) {
    return std::to_string(v);
}

// Joins two of the nineteen fragments with a dash, for example "tb-mod". Each fragment is picked
// with rng.Next() modulo the table size, so every call advances rng twice.
std::string Word(Rng& rng) {
    static constexpr const char* kParts[] = {"tb",    "tm",    "mod",  "col",  "hd",  "bd",   "ft",
                                             "wrap",  "main",  "side", "item", "sku", "attr", "desc",
                                             "promo", "price", "meta", "tab",  "nav"};
    return std::string(kParts[rng.Next() % std::size(kParts)]) + "-" +
           std::string(kParts[rng.Next() % std::size(kParts)]);
}

// Style rules of the detail pages: bulk that every page carries.
std::string MakeStyles(std::uint64_t seed, std::size_t bytes) {
    // Appends whole rules while the size is below `bytes`. The result is therefore at least
    // `bytes` long and overshoots by up to one rule; a `bytes` of 0 gives an empty string.
    Rng rng(seed);
    std::string out;
    // Each rule takes its color from this table, again by rng.Next() modulo the table size.
    static constexpr const char* kColors[] = {"#3c3c3c", "#f40", "#6c6c6c", "#e5e5e5", "#fff", "#ff4400", "#999"};
    while (out.size() < bytes) {
        out += "." + Word(rng) + " ." + Word(rng) + "{margin:" + N(rng.Range(0, 20)) + "px " + N(rng.Range(0, 20)) +
               "px;padding:" + N(rng.Range(0, 12)) + "px;color:" + kColors[rng.Next() % std::size(kColors)] +
               ";font:12px/1.5 tahoma,arial,\\5b8b\\4f53;}\n";
    }
    return out;
}

// Module loader script of the detail pages.
std::string MakeScript(std::uint64_t seed, std::size_t bytes) {
    Rng rng(seed);
    // The opening of the wrapping function counts toward `bytes`, so the loop may add fewer
    // modules than a bare count would suggest.
    std::string out = "(function(){var S=KISSY,D=S.DOM,E=S.Event;\n";
    // Each pass appends one module, whose number m is used both in its module path and in the
    // #J_Mod element id it looks up, so ids run 0, 1, 2 in order.
    for (int m = 0; out.size() < bytes; ++m) {
        const std::string id = N(m);
        out += "S.add('detail/mods/" + Word(rng) + "/" + id + "',function(S,D,E){var node=D.get('#J_Mod" + id +
               "');if(!node){return;}E.on(node,'click',function(ev){var t=ev.target;D.toggleClass(t,'" + Word(rng) +
               "');S.log('mod " + id +
               "');});return{init:function(cfg){S.mix(this,cfg);}};},{requires:['dom','event']});\n";
    }
    // The closing of the wrapping function is added after the loop, so the script is longer than
    // `bytes` by that closing plus whatever part of the last module went past the limit.
    return out + "})();\n";
}

std::string MakeDescription(std::uint64_t seed, std::size_t bytes) {
    Rng rng(seed);
    std::string out;
    // Each pass adds one image paragraph with random path numbers and, when rng.Chance(0.3) holds,
    // a second paragraph of GBK notice text. The loop stops as soon as the size reaches `bytes`.
    while (out.size() < bytes) {
        out += "<p><img src=\"//img.alicdn.com/imgextra/i" + N(rng.Range(1, 4)) + "/" +
               N(rng.Range(100000000, 999999999)) + "/O1CN01" + N(rng.Range(100000000, 999999999)) +
               "desc.jpg\" align=\"absmiddle\" style=\"max-width:750.0px;\"></p>\n";
        if (rng.Chance(0.3))
            out += "<p><span style=\"font-size:14.0px;\">" + MS_GBK("温馨提示：商品颜色以实物为准，") +
                   MS_GBK("因拍摄光线及显示器不同可能略有色差。") + "</span></p>\n";
    }
    return out;
}

std::string MakeFooter() {
    static constexpr const char* kLinks[] = {"关于淘宝", "合作伙伴", "营销中心", "廉正举报", "联系客服", "开放平台",
                                             "诚征英才", "联系我们", "网站地图", "法律声明", "知识产权"};
    // Twelve rounds over the eleven labels give 132 footer links, whose hrefs differ only by the
    // round number. The labels come from the table at run time, so they go through ToGbk rather
    // than MS_GBK.
    std::string out = "<div id=\"footer\"><div class=\"footer-more\">\n";
    for (int round = 0; round < 12; ++round)
        for (const char* link : kLinks)
            out += "<a href=\"//www.taobao.com/go/chn/footer/" + N(round) + ".php\" target=\"_blank\">" + ToGbk(link) +
                   "</a>\n";
    return out + "<p>&copy; 2003-2014 Taobao.com " + MS_GBK("版权所有") + "</p></div></div>\n";
}

// The four bulk blocks shared by every item page. PadItemPage reuses only the description.
struct Filler {
    std::string styles, script, description, footer;
};

const Filler& SharedFiller() {
    // A function-local static, built on the first call and then handed out by reference;
    // concurrent first callers wait for that one initialization, as the language requires. Styles,
    // script and description are each at least the byte count given here, so a page carries at
    // least 37,000 shared bytes before the footer.
    static const Filler filler{MakeStyles(0x5713, 14000), MakeScript(0x5c21, 13000), MakeDescription(0xde5c, 10000),
                               MakeFooter()};
    return filler;
}

std::string ThumbnailVariant(const std::string& picture, int k) {
    // Further thumbnails of the same item: the same folder, another file.
    const auto slash = picture.rfind('/');
    // Puts "v<k>_" in front of the last path segment: picture "a/b/p.jpg" with k 2 gives
    // "a/b/v2_p.jpg". Without any '/', rfind returns npos, npos + 1 wraps to 0, and the prefix
    // goes in front of the whole name.
    return picture.substr(0, slash + 1) + "v" + N(k) + "_" + picture.substr(slash + 1);
}

// The detail page of later years: the same item, none of the markers the
// program reads (title end, price marker, counter key, detail-skip and rate
// references, thumbnail markers), so a reader of the old layout finds nothing.
std::string ChangedItemPage(const Shop& shop, const Item& item) {
    const Filler& f = SharedFiller();
    const bool taobao = shop.IsTaobao();
    std::string out;
    // Reserves the shared blocks plus 8000 bytes for the item's own markup, so the appends below
    // mostly avoid reallocation.
    out.reserve(f.styles.size() + f.script.size() + f.description.size() + f.footer.size() + 8000);
    // Neither suffix here matches what TaobaoItemPage or TmallItemPage put after the title. The
    // Taobao one gains spaces around the dash, and the Tmall one changes its wording.
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>" + item.title +
           (taobao ? MS_GBK(" - 淘宝网") : MS_GBK("-天猫Tmall.com")) + "</title>\n";
    out += "<meta name=\"keywords\" content=\"" + item.title + "\" />\n";
    out += "<link rel=\"stylesheet\" href=\"//g.alicdn.com/tbpc/pc-detail-2024/0.0.31/index.css\" />\n";
    out += "<style>\n" + f.styles + "</style>\n";
    // The item's values sit in a JSON object inside a script: the title and shop name as Unicode
    // escapes of their UTF-8 forms, the price from price.Cell() instead of price.Text(), and the
    // sales count from deals30.
    out += "<script>\nwindow.__ICE_APP_CONTEXT__ = {\"loaderData\":{\"home\":{\"data\":{\"res\":{\"item\":{"
           "\"itemId\":\"" +
           item.id + "\",\"title\":\"" + UnicodeEscapes(item.titleUtf8) + "\",\"images\":[\"//" + item.picture +
           "\"]},\"seller\":{\"sellerId\":\"" + shop.sellerId + "\",\"shopName\":\"" + UnicodeEscapes(shop.nameUtf8) +
           "\"},\"componentsVO\":{\"priceVO\":{\"price\":{\"priceText\":\"" + item.price.Cell() +
           "\"}},\"extensionInfoVO\":{\"favCountKey\":\"ICFA_1_" + item.id + "\",\"soldCount\":" + N(item.deals30) +
           "}}}}}}};\n";
    out += "window.__DETAIL_APIS__ = {mtop: '//h5api.m.taobao.com/h5/mtop.taobao.pcdetail.data.get/1.0/?itemId=" +
           item.id + "', rateCountUrl: '//rate.taobao.com/detailCommon.htm?auctionNumId=" + item.id +
           "'};\n</script>\n";
    out += "<script>\n" + f.script + "</script>\n</head>\n";
    out += "<body>\n<div id=\"root\">\n<div class=\"PicGallery--root\">\n<ul class=\"PicGallery--thumbnails\">\n";
    // Five thumbnails: index 0 is the item picture itself and indexes 1 to 4 are ThumbnailVariant
    // names. All of them carry the "_q50.jpg_.webp" suffix instead of the pixel sizes the older
    // layouts use.
    for (int k = 0; k < 5; ++k) {
        const std::string picture = k == 0 ? item.picture : ThumbnailVariant(item.picture, k);
        out += "<li class=\"PicGallery--thumbnail\"><img class=\"PicGallery--thumbnailPic\" src=\"//" + picture +
               "_q50.jpg_.webp\" /></li>\n";
    }
    out += "</ul>\n<div class=\"PicGallery--mainPicWrap\"><img class=\"PicGallery--mainPic\" src=\"//" + item.picture +
           "_q50.jpg_.webp\" /></div>\n</div>\n";
    // The title and price reappear in the body under class names unlike the element ids of the
    // older layouts.
    out += "<div class=\"ItemHeader--root\"><h1 class=\"ItemHeader--mainTitle\">" + item.title + "</h1></div>\n";
    out += "<div class=\"Price--root\"><span class=\"Price--symbol\">&yen;</span><span class=\"Price--priceText\">" +
           item.price.Cell() + "</span></div>\n";
    out += "<div class=\"ItemSales--root\"><span class=\"ItemSales--salesDesc\">" + MS_GBK("月销 ") + N(item.deals30) +
           "</span></div>\n";
    out += "<div id=\"description\" class=\"Desc--root\">\n" + f.description + "</div>\n" + f.footer +
           "</div>\n</body>\n</html>\n";
    return out;
}

}  // namespace

// Unless the shop's layout is ChangedItems, the item's values land in a g_config script object and
// in fixed element ids of the body (J_ImgBooth, J_UlThumb, J_StrPrice).
std::string TaobaoItemPage(const Shop& shop, const Item& item) {
    if (shop.setup.layout == Layout::ChangedItems) return ChangedItemPage(shop, item);
    const Filler& f = SharedFiller();
    std::string out;
    out.reserve(f.styles.size() + f.script.size() + f.description.size() + f.footer.size() + 8000);
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>" + item.title + MS_GBK("-淘宝网") +
           "</title>\n";
    out += "<meta name=\"keywords\" content=\"" + item.title + "\" />\n<meta name=\"description\" content=\"" +
           MS_GBK("欢迎前来淘宝网选购热销商品") + "\" />\n";
    out += "<link rel=\"stylesheet\" href=\"//g.alicdn.com/tb/item-detail/3.1.4/??app/base.css,app/main.css\" />\n";
    out += "<style>\n" + f.styles + "</style>\n";
    out += "<script>\nvar g_config = {\n    startTime : +new Date,\n    prefetchImg : 1,\n    t : '20140301',\n"
           "    type : 'item',\n    itemId : '" +
           item.id + "',\n    shopId : '" + shop.shopId + "',\n    sellerId : '" + shop.sellerId +
           "',\n    shopName : '" + UnicodeEscapes(shop.nameUtf8) + "',\n";
    // The detail-skip and counter addresses are built from the hosts:: constants. The counter
    // address signs with item.token and lists keys made from the item id and the shop id.
    out += "    sibUrl : '//" + std::string(hosts::DetailSkip) +
           "/service/getData/1/p1/item/detail/sib.htm?itemId=" + item.id + "&sellerId=" + shop.sellerId +
           "&modules=dynStock,qrcode,viewer,price,delivery,activity,soldQuantity',\n";
    out += "    counterApi : '//" + std::string(hosts::Counter) + "/counter3?inc=ICVT_7_" + item.id +
           "&sign=" + item.token + "&keys=DFX_200_1_" + item.id + ",ICVT_7_" + item.id + ",ICCP_1_" + item.id +
           ",SCCP_2_" + shop.shopId + "',\n";
    out += "    rateCounterApi   : '//rate.taobao.com/detailCount.do?itemId=" + item.id + "',\n";
    // The ifq address is present only when item.detailSkip is set. Its city is picked by
    // item.serial modulo the number of cities, converted to GBK and then percent-encoded.
    if (item.detailSkip)
        out += "    ifq : \"http://" + std::string(hosts::DetailSkip) + "/json/ifq.htm?id=" + item.id +
               "&sid=" + shop.sellerId + "&sbn=" + item.token + "&q=1&ex=0&exs=0&shopId=" + shop.shopId +
               "&p=1&st=1&ext=1&il=" + PercentEncode(ToGbk(words::Cities()[item.serial % words::Cities().size()])) +
               "\",\n";
    out += "    toolbar : false\n};\n</script>\n<script src=\"//g.alicdn.com/kissy/k/1.4.14/seed-min.js\"></script>\n"
           "<script>\n" +
           f.script + "</script>\n</head>\n";
    out += "<body class=\"tb-item\">\n<div id=\"page\">\n<div id=\"detail\" class=\"tb-detail tb-clearfix\">\n";
    out +=
        "<div class=\"tb-gallery\">\n<div class=\"tb-booth tb-pic tb-main-pic\"><a href=\"#\"><img id=\"J_ImgBooth\" "
        "src=\"//" +
        item.picture + "_400x400.jpg\" data-hasZoom=\"700\" /></a></div>\n";
    out += "<ul class=\"tb-thumb tb-clearfix\" id=\"J_UlThumb\">\n";
    // The first thumbnail is marked selected with data-index 0, and the others carry their own
    // index; all are the _50x50 size.
    for (int k = 0; k < 5; ++k) {
        const std::string picture = k == 0 ? item.picture : ThumbnailVariant(item.picture, k);
        out +=
            std::string(k == 0 ? "<li class=\"tb-selected\" data-index=\"0\">" : "<li data-index=\"" + N(k) + "\">") +
            "<div class=\"tb-pic tb-s50\"><a href=\"#\"><img data-src=\"//" + picture +
            "_50x50.jpg\" /></a></div></li>\n";
    }
    // The title is written twice in the heading, as attribute and as text. The price comes from
    // price.Text() inside J_StrPrice, and both counters are left as "-".
    out += "</ul>\n</div>\n<div class=\"tb-property\">\n<h3 class=\"tb-main-title\" data-title=\"" + item.title +
           "\">" + item.title +
           "</h3>\n<ul class=\"tb-meta\">\n<li id=\"J_StrPriceModBox\" class=\"tb-detail-price tb-clearfix\">"
           "<span class=\"tb-property-type\">" +
           MS_GBK("价格") +
           "</span><strong id=\"J_StrPrice\"><em "
           "class=\"tb-rmb\">&yen;</em><em class=\"tb-rmb-num\">" +
           item.price.Text() + "</em></strong></li>\n";
    out += "<li class=\"tb-promo-price\" id=\"J_PromoPrice\"><span class=\"tb-property-type\">" + MS_GBK("淘宝价") +
           "</span><em class=\"tb-promo-price-type\"></em></li>\n</ul>\n";
    out += "<ul class=\"tb-meta tb-counter\"><li class=\"tb-rate-counter\"><strong id=\"J_RateCounter\">-</strong>" +
           MS_GBK("累计评论") + "</li><li class=\"tb-sell-counter\"><strong id=\"J_SellCounter\">-</strong>" +
           MS_GBK("交易成功") + "</li></ul>\n</div>\n</div>\n";
    // The footer's closing div is followed by another that closes the #page block opened in the
    // body.
    out += "<div id=\"J_DivItemDesc\" class=\"content\">\n" + f.description + "</div>\n" + f.footer +
           "</div>\n</body>\n</html>\n";
    return out;
}

std::string TmallItemPage(const Shop& shop, const Item& item) {
    if (shop.setup.layout == Layout::ChangedItems) return ChangedItemPage(shop, item);
    const Filler& f = SharedFiller();
    // Hong Kong shops get their own title suffix; every other shop using this layout gets the .com
    // one.
    const std::string suffix = shop.IsHongKong() ? MS_GBK("-tmall.hk天猫国际") : MS_GBK("-tmall.com天猫");
    std::string out;
    out.reserve(f.styles.size() + f.script.size() + f.description.size() + f.footer.size() + 8000);
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>" + item.title + suffix + "</title>\n";
    out += "<meta name=\"keywords\" content=\"" + item.title + "\" />\n";
    out += "<link rel=\"stylesheet\" "
           "href=\"//g.alicdn.com/??kissy/k/1.4.2/css/dpl/base-min.css,tm/detail/1.8.4/app.css\" />\n";
    // Styles and script both stay in the head, before any item value of the body.
    out += "<style>\n" + f.styles + "</style>\n<script>\n" + f.script + "</script>\n</head>\n";
    out += "<body class=\"tm-detail\">\n<div id=\"mallPage\" class=\"mallDetail\">\n<div id=\"J_DetailMeta\" "
           "class=\"tm-detail-meta tm-clear\">\n<div class=\"tb-gallery\">\n<div class=\"tb-booth\"><a href=\"#\"><img "
           "id=\"J_ImgBooth\" alt=\"" +
           item.title + "\" src=\"//" + item.picture + "_430x430q90.jpg\" /></a></div>\n";
    out += "<ul id=\"J_UlThumb\" class=\"tb-thumb tm-clear\">\n";
    for (int k = 0; k < 5; ++k) {
        const std::string picture = k == 0 ? item.picture : ThumbnailVariant(item.picture, k);
        // Same thumbnail order as the other layouts, at the _60x60q90 size, with only the first
        // marked selected.
        out += std::string(k == 0 ? "<li class=\"tb-selected\">" : "<li>") + "<a href=\"#\"><img src=\"//" + picture +
               "_60x60q90.jpg\" alt=\"" + MS_GBK("商品预览图") + "\"></a></li>\n";
    }
    out += "</ul>\n</div>\n<div class=\"tb-property\"><div class=\"tb-wrap\">\n<div class=\"tb-detail-hd\"><h1 "
           "data-spm=\"1000983\">" +
           item.title +
           "</h1></div>\n<dl class=\"tm-price-panel\" id=\"J_StrPriceModBox\"><dt "
           "class=\"tb-metatit\">" +
           MS_GBK("价格") + "</dt><dd><em class=\"tm-yen\">&yen;</em> <span class=\"tm-price\">" + item.price.Text() +
           "</span></dd></dl>\n<ul class=\"tm-ind-panel\"><li class=\"tm-ind-item tm-ind-reviewCount\"><span "
           "class=\"tm-label\">" +
           MS_GBK("累计评价") + "</span><span class=\"tm-count\">-</span></li></ul>\n</div></div>\n</div>\n";
    out += "<div id=\"description\" class=\"J_DetailSection tshop-psm ke-post\">\n" + f.description + "</div>\n";
    // TShop.Setup collects the description, detail-skip, counter and rating addresses. initApi
    // appears only for detailSkip items, and each part ends with its own comma, so leaving one out
    // keeps the JSON well formed.
    out += "<script>\nTShop.Setup({\"api\":{\"descUrl\":\"//dscnew.taobao.com/i3/" + item.id + "/desc.htm\",";
    if (item.detailSkip)
        out += "\"initApi\":\"//" + std::string(hosts::DetailSkip) + "/json/ifq.htm?id=" + item.id +
               "&sid=" + shop.sellerId + "&callback=setMdskip\",";
    out += "\"apiBeans\":\"//" + std::string(hosts::Counter) + "/counter3?keys=ICCP_1_" + item.id + ",SM_368_dsr-" +
           shop.sellerId + "\",\"rateApi\":\"//" + std::string(hosts::TmallRating) +
           "/list_dsr_info.htm?itemId=" + item.id + "\"},";
    out += "\"detail\":{\"isHiddenShopAction\":false,\"defaultItemPrice\":\"" + item.price.Text() +
           "\",\"goNewAuctionFlow\":false,\"isDownShelf\":false},";
    // brand is the shop's name and title the GBK item title, both written into the JSON without
    // escaping; categoryId is the same for every item.
    out += "\"itemDO\":{\"brand\":\"" + shop.name + "\",\"categoryId\":\"50012906\",\"itemId\":\"" + item.id +
           "\",\"spuId\":\"" + item.spuId + "\",\"title\":\"" + item.title + "\",\"userId\":\"" + shop.sellerId +
           "\"},\"valItemInfo\":{\"defSelected\":[],\"skuMap\":{}}});\n</script>\n";
    out += f.footer + "</div>\n</body>\n</html>\n";
    return out;
}

// Holds no item or shop values, only a title and a notice chosen by marketplace.
std::string MissingItemPage(bool tmall) {
    const std::string title = tmall ? MS_GBK("宝贝不存在 - 天猫Tmall.com") : MS_GBK("淘宝网 - 宝贝不存在");
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>" + title +
           "</title>\n</head>\n<body>\n<div class=\"error-notice\"><h2>" +
           MS_GBK("很抱歉，您查看的宝贝不存在，可能已下架或者被转移。") + "</h2></div>\n</body>\n</html>\n";
}

void PadItemPage(std::string& page, std::size_t bytes) {
    // A page that is already at least `bytes` long is returned unchanged.
    if (page.size() >= bytes) return;
    // The last "</body>" is used as the insertion point; without one, the padding goes at the end
    // of the page.
    const auto end = page.rfind("</body>");
    const std::string& block = SharedFiller().description;
    std::string padding = "<div class=\"desc-more\">\n";
    const std::size_t needed = bytes - page.size();
    padding.reserve(needed + block.size());
    // Whole description copies are appended until the padding reaches the missing count. For
    // example, a 45,000-byte page padded to 50,000 needs 5,000, gets one copy of at least 10,000,
    // and then the closing div.
    while (padding.size() < needed)
        padding += block;
    padding += "</div>\n";
    page.insert(end == std::string::npos ? page.size() : end, padding);
}

}  // namespace rongfan::marketsim
