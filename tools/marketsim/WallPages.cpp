/*
 * Builds the bodies a wall answers with: two HTML verification pages and the rgv587 answers, all
 * in GBK. PunishPage gives the slider a link and a form that both lead to the verify address
 * carrying the sealed token. SecurityPage gives a code form that carries the return address. The
 * `failed` flag adds only an error line above the control; the rest of each page stays the same.
 * Both rgv587 answers reuse Rgv587Text converted to GBK, once as an HTML page and once as a JSONP
 * call.
 */
#include "WallPages.h"

#include "Encoding.h"
#include "Markup.h"

namespace rongfan::marketsim {

std::string PunishPage(std::string_view token, bool failed) {
    // This is the address a client follows to pass without running the script; slidedata is fixed
    // to "ok", the value the script itself submits. A token "ab" gives
    // "/_____tmd_____/verify?x5secdata=ab&slidedata=ok".
    const std::string verify = "/_____tmd_____/verify?x5secdata=" + std::string(token) + "&slidedata=ok";
    // Every visible text goes through MS_GBK, so the page matches the gbk charset its meta tag
    // declares.
    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n<title>" +
                      MS_GBK("验证码拦截") +
                      "</title>\n<link rel=\"stylesheet\" href=\"//g.alicdn.com/sd/ncpc/nc.css?t=1512345678\" />\n"
                      "<style>\n.wrapper{width:360px;margin:120px auto;font:14px/1.5 tahoma,arial;}\n"
                      ".nc_scale{position:relative;height:34px;background:#e8e8e8;}\n"
                      ".btn_slide{position:absolute;left:0;width:40px;height:32px;border:1px solid #ccc;"
                      "background:#fff;cursor:move;text-align:center;}\n</style>\n</head>\n<body>\n"
                      "<div class=\"wrapper\">\n<div class=\"bannar\"><h2>" +
                      MS_GBK("亲，请拖动下方滑块完成验证") + "</h2><p>" +
                      MS_GBK("访问太频繁了，完成验证后即可继续访问") + "</p></div>\n";
    if (failed) out += "<p class=\"nc-error\">" + MS_GBK("验证失败，请重试") + "</p>\n";
    // The href is HTML-escaped because verify holds an '&', which becomes "&amp;" inside the
    // attribute.
    out += "<div id=\"nocaptcha\" class=\"nc-container\">\n<div id=\"nc_1_wrapper\" class=\"nc_wrapper\">\n"
           "<div id=\"nc_1_n1t\" class=\"nc_scale\"><div id=\"nc_1__bg\" class=\"nc_bg\"></div>"
           "<a id=\"nc_1_verify\" href=\"" +
           EscapeHtml(verify) +
           "\"><span id=\"nc_1_n1z\" class=\"nc_iconfont btn_slide\">&#xe620;</span></a>"
           "<div id=\"nc_1__scale_text\" class=\"scale_text slidetounlock\"><span class=\"nc-lang-cnt\">" +
           MS_GBK("请按住滑块，拖动到最右边") + "</span></div></div>\n</div>\n</div>\n";
    // The form's slidedata starts empty. The script that follows sets it to "ok" before
    // submitting, so a GET submission asks for the same address as the link. The knob moves within
    // 0 to the bar width minus 40 pixels and submits once it reaches the bar width minus 42.
    // Releasing the mouse before that point puts the knob back at 0.
    out += "<form id=\"nc_1_form\" action=\"/_____tmd_____/verify\" method=\"get\">\n"
           "<input type=\"hidden\" name=\"x5secdata\" value=\"" +
           std::string(token) +
           "\" />\n<input type=\"hidden\" id=\"nc_1_slidedata\" name=\"slidedata\" value=\"\" />\n</form>\n";
    // Dragging the knob to the end passes, as a person would; the link does the same without a script.
    out += "<script>\n(function(){var knob=document.getElementById('nc_1_n1z'),bar=document.getElementById("
           "'nc_1_n1t'),form=document.getElementById('nc_1_form'),x0=null;\n"
           "knob.addEventListener('mousedown',function(e){x0=e.clientX;e.preventDefault();});\n"
           "document.addEventListener('mousemove',function(e){if(x0===null)return;var d=Math.max(0,Math.min("
           "e.clientX-x0,bar.offsetWidth-40));knob.style.left=d+'px';if(d>=bar.offsetWidth-42){x0=null;"
           "document.getElementById('nc_1_slidedata').value='ok';form.submit();}});\n"
           "document.addEventListener('mouseup',function(){if(x0!==null){x0=null;knob.style.left='0px';}});\n"
           "})();\n</script>\n</div>\n</body>\n</html>\n";
    return out;
}

// smReturn is percent-encoded and then HTML-escaped, so the whole return address arrives as one
// query value. smApp is escaped in both places where it appears, the hidden field and the image
// address.
std::string SecurityPage(std::string_view smApp, std::string_view smReturn, bool failed) {
    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>" +
                      MS_GBK("淘宝网 - 访问受限") +
                      "</title>\n<link rel=\"stylesheet\" href=\"//g.alicdn.com/sd/sec/1.0.3/css/query.css\" />\n"
                      "</head>\n<body>\n<div id=\"content\" class=\"sec-content\">\n<h3>" +
                      MS_GBK("亲，访问受限了") + "</h3>\n<p>" +
                      MS_GBK("您的访问过于频繁，为确认本次访问为正常用户行为，请输入验证码后继续访问。") + "</p>\n";
    if (failed) out += "<p class=\"error\">" + MS_GBK("验证码错误，请重新输入") + "</p>\n";
    // The form sends GET to an absolute address, so the fixed action and unlock fields and the
    // code the client types (at most 4 characters) all travel in the query.
    out += "<form id=\"J_Form\" action=\"http://sec.taobao.com/query.htm\" method=\"get\">\n"
           "<input type=\"hidden\" name=\"action\" value=\"QueryAction\" />\n"
           "<input type=\"hidden\" name=\"event_submit_do_unlock\" value=\"ok\" />\n"
           "<input type=\"hidden\" name=\"smApp\" value=\"" +
           EscapeHtml(smApp) + "\" />\n<input type=\"hidden\" name=\"smReturn\" value=\"" +
           EscapeHtml(PercentEncode(smReturn)) +
           "\" />\n<img id=\"checkcodeImg\" src=\"//pin.aliyun.com/get_img?identity=sm-" + EscapeHtml(smApp) +
           "&amp;type=default\" alt=\"\" />\n<label for=\"checkcodeInput\">" + MS_GBK("验证码：") +
           "</label><input type=\"text\" id=\"checkcodeInput\" name=\"checkcode\" maxlength=\"4\" />\n"
           "<button type=\"submit\" class=\"submit\">" +
           MS_GBK("确定") + "</button>\n</form>\n</div>\n</body>\n</html>\n";
    return out;
}

// The form used when the wall replaces a page.
std::string Rgv587Page() {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>" + MS_GBK("淘宝网 - 亲，访问受限了") +
           "</title>\n</head>\n<body>\n<div class=\"error\">" + ToGbk(Rgv587Text) + "</div>\n</body>\n</html>\n";
}

// The form used when the wall replaces a service call. An empty callback falls back to
// "mtopjsonp1", and a callback "cb" gives cb({"ret":[TEXT],"data":{}}) with TEXT being Rgv587Text
// in GBK.
std::string Rgv587Script(std::string_view callback) {
    const std::string name = callback.empty() ? std::string("mtopjsonp1") : std::string(callback);
    return name + "({\"ret\":[\"" + ToGbk(Rgv587Text) + "\"],\"data\":{}})";
}

}  // namespace rongfan::marketsim
