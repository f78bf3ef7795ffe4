/*
 * Turns each parsed request into one Answer. Route runs Dispatch, which picks a handler by host,
 * then by path, and tags the answer with its shop and page kind. WallBook::Check then looks at
 * that finished answer and may swap in a wall built from it. Login state lives in the shared
 * SessionBook and wall passes in the WallBook. Both spread across the marketplace domains through
 * redirect chains over pass.<domain> hosts, and each hop sets cookies for one domain. Login, pass
 * and wall answers and pictures are marked as not faultable.
 */
#include "Router.h"

#include "Encoding.h"
#include "Hash.h"
#include "ItemPages.h"
#include "ListingPages.h"
#include "LoginPages.h"
#include "MarketHosts.h"
#include "Markup.h"
#include "Pictures.h"
#include "ServiceAnswers.h"
#include "WallPages.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace rongfan::marketsim {
namespace {

// This content type is given to service answers through Script, and to rgv587 answers that replace
// a script request.
constexpr std::string_view kScript = "text/javascript;charset=GBK";
constexpr std::string_view kRateHost = "rate.taobao.com";
constexpr std::string_view kNoShopHost = "www.taobao.com";

Answer Page(std::string body, const Shop* shop = nullptr, int status = 200) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    a.shop = shop;
    return a;
}

Answer Script(std::string body, const Shop* shop) {
    Answer a = Page(std::move(body), shop);
    a.contentType = std::string(kScript);
    return a;
}

Answer NotFound(const Shop* shop = nullptr) {
    return Page("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>404 Not Found</title>\n</head>\n"
                "<body>\n<h1>404 Not Found</h1>\n<p>" +
                    MS_GBK("抱歉！页面无法访问……") + "</p>\n</body>\n</html>\n",
                shop, 404);
}

// Check and WallAnswer read the page kind to tell script requests from pages. Dispatch sets it
// here from the host and path, not from what the handler returned.
Answer OfKind(Answer answer, PageKind kind) {
    answer.kind = kind;
    return answer;
}

// The item id of an item page's address: <prefix>/item.htm?id=<id>, or the
// newer <prefix>/item/<id>.htm that shops with a changed listing link; nullopt for other paths.
std::optional<std::string> ItemIdOf(const Request& request, std::string_view prefix) {
    std::string_view path = request.path;
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size());
    // An /item.htm address without an id gives an empty id, not nullopt, and that empty id goes on
    // to the item lookup.
    if (path == "/item.htm") return QueryValue(ParseQuery(request.query), "id");
    // Example: "/hk/item/12345.htm" with prefix "/hk" leaves "/item/12345.htm" (15 bytes), and
    // substr(6, 5) gives "12345". "/item/.htm" is exactly 10 bytes and is refused.
    if (path.starts_with("/item/") && path.ends_with(".htm") && path.size() > 10)
        return std::string(path.substr(6, path.size() - 10));
    return std::nullopt;
}

// A page number from a query value the way the shops read it: digits at the start, else page 1.
int PageNumber(const std::string& text) {
    long long n = 0;
    const char* begin = text.data();
    // When there are no leading digits, or the number overflows, from_chars leaves n at 0, which
    // the clamp turns into page 1. "3abc" gives 3, "-2" gives 1, and "250000000" gives 100000000.
    std::from_chars(begin, begin + text.size(), n);
    return static_cast<int>(std::clamp<long long>(n, 1, 100000000));
}

}  // namespace

Answer Moved(std::string location) {
    Answer a = Page(MovedPage(location));
    a.status = 302;
    a.headers.push_back("Location: " + location);
    return a;
}

Router::Router(const Market& market, SessionBook& sessions, WallBook& walls)
    : m_market(market), m_sessions(sessions), m_walls(walls) {
    // Oversized pages are built once; serving them must not cost a 40 MB render per request.
    for (const auto& shop : market.Shops()) {
        // Shops without items are skipped. The map is keyed by the Item's address, which the item
        // handlers later take from FindItem's result.
        if (shop->setup.hugeMb <= 0 || shop->items.empty()) continue;
        const Item& item = shop->items.front();
        std::string page = shop->IsTaobao() ? TaobaoItemPage(*shop, item) : TmallItemPage(*shop, item);
        // For example, hugeMb 40 pads the page to 40*1024*1024 = 41943040 bytes.
        PadItemPage(page, static_cast<std::size_t>(shop->setup.hugeMb) * 1024 * 1024);
        m_hugePages.emplace(&item, std::make_shared<const std::string>(std::move(page)));
    }
}

Answer Router::Route(const Request& request) {
    Answer answer = Dispatch(request);
    // The wall check runs after the answer is built, so it can see that answer's shop and kind.
    if (const auto wall = m_walls.Check(request, answer, WallBook::Clock::now())) {
        answer = WallAnswer(*wall, request, answer);
        answer.wall = WallName(*wall);
    }
    return answer;
}

// Whatever the wall kind, the wall answer takes over the shop and page kind of the answer it
// replaces.
Answer Router::WallAnswer(WallKind wall, const Request& request, const Answer& replaced) const {
    Answer a;
    switch (wall) {
    case WallKind::Login:
        a = LoginRedirect(request, replaced.shop);
        break;
    case WallKind::Slider:
        // The whole original address is sealed into x5secdata. SliderPage unseals it to decide
        // where the pass leads.
        a = Moved("http://" + request.host + "/_____tmd_____/punish?x5secdata=" + m_walls.Seal(request.Absolute()) +
                  "&x5step=1");
        break;
    case WallKind::Sec: {
        // The app is the host's first label, so "item.taobao.com" gives "item". The tag and sign
        // are the first 16 characters of its seal.
        const std::string app = request.host.substr(0, request.host.find('.'));
        const std::string sign = m_walls.Seal(app).substr(0, 16);
        a = Moved("http://" + std::string(hosts::Security) +
                  "/query.htm?action=QueryAction&event_submit_do_css=ok&smApp=" + app + "&smPolicy=" + app +
                  "-anti_Spider-seccheck&smCharset=GBK&smTag=" + sign +
                  "&smReturn=" + PercentEncode(request.Absolute()) + "&smSign=" + sign);
        break;
    }
    case WallKind::Rgv587:
        // Script callers (service and async listing requests) get the rgv587 script, wrapped in
        // their own callback name. Everything else gets the HTML page.
        if (replaced.kind == PageKind::Service || replaced.kind == PageKind::AsyncListing) {
            a = Page(Rgv587Script(QueryValue(ParseQuery(request.query), "callback")));
            a.contentType = std::string(kScript);
        } else {
            a = Page(Rgv587Page());
        }
        break;
    }
    a.shop = replaced.shop;
    a.kind = replaced.kind;
    return a;
}

Answer Router::Dispatch(const Request& request) {
    const std::string& host = request.host;
    // The login host is checked first because it is configurable and may itself contain a
    // marketplace domain, as the default login.taobao.com does.
    if (host == m_market.Config().loginHost) return LoginHostPage(request);
    if (host.starts_with("pass.")) {
        const std::string domain = host.substr(5);
        const auto& domains = m_market.CookieDomains();
        // A pass.<domain> host only answers for a known cookie domain. Any other pass. host falls
        // through to the checks below.
        if (std::find(domains.begin(), domains.end(), domain) != domains.end()) return PassHostPage(request, domain);
    }
    if (IsPictureHost(host)) {
        // Pictures are the content network's, not the marketplace's: never faulted, never walled.
        const auto png = PictureFor(host, request.path);
        Answer a = png ? Page(*png) : NotFound();
        if (png) a.contentType = "image/png";
        a.faultable = false;
        return a;
    }
    // The walls' own pages answer on every marketplace host, the item and service hosts included.
    const bool marketplace =
        host.find(hosts::TaobaoDomain) != std::string::npos || host.find(hosts::TmallMarker) != std::string::npos;
    if (marketplace && request.path.starts_with("/_____tmd_____/")) return SliderPage(request);
    if (host == hosts::Security) return SecurityHostPage(request);
    if (host == hosts::TaobaoItem) return OfKind(TaobaoItem(request), PageKind::Item);
    if (host == hosts::TmallItem || host == hosts::TmallHkItem) return OfKind(TmallItem(request), PageKind::Item);
    if (host == hosts::Counter || host == hosts::DetailSkip || host == kRateHost || host == hosts::TmallRating)
        return OfKind(Service(request), PageKind::Service);
    if (const Shop* shop = m_market.ShopByHost(host)) {
        const std::string& path = request.path;
        // The page kind comes from the path alone. A /search.htm answered with a login redirect is
        // still tagged Listing.
        const PageKind kind = path.empty() || path == "/" || path == "/index.htm" ? PageKind::Home
                              : path == "/search.htm"                             ? PageKind::Listing
                              : path == "/i/asynSearch.htm"                       ? PageKind::AsyncListing
                                                                                  : PageKind::Other;
        return OfKind(ShopPage(request, *shop), kind);
    }
    // The no-shop host serves only /noshop.htm, and with status 404.
    if (host == kNoShopHost) return request.path == "/noshop.htm" ? Page(NoShopPage(), nullptr, 404) : NotFound();
    if (marketplace)
        return m_market.Config().unknownShop404 ? NotFound()
                                                : Moved("http://" + std::string(kNoShopHost) + "/noshop.htm");
    // Hosts outside the marketplace get a plain-text 502.
    Answer a = Page("marketsim: no such host: " + host + "\n", nullptr, 502);
    a.contentType = "text/plain";
    return a;
}

Answer Router::ShopPage(const Request& request, const Shop& shop) {
    const std::string& path = request.path;
    // The home page is served without a login check.
    if (path.empty() || path == "/" || path == "/index.htm") return Page(HomePage(m_market, shop), &shop);
    const QueryList query = ParseQuery(request.query);
    if (path == "/search.htm") {
        if (NeedsLogin(request, &shop)) return LoginRedirect(request, &shop);
        if (shop.setup.kind == ShopKind::TaobaoPlain)
            return Page(SearchPage(m_market, shop, PageNumber(QueryValue(query, shop.setup.pageKey))), &shop);
        const int page = PageNumber(QueryValue(query, "pageNo"));
        // A moved search page: its first page only sends the browser on; the numbered pages still list.
        if (shop.setup.kind == ShopKind::TmallRedirect && !m_market.IsTargetHost(request.host) && page == 1)
            return Page(RedirectSearchPage(shop), &shop);
        return Page(SearchPage(m_market, shop, page), &shop);
    }
    if (path == "/i/asynSearch.htm") {
        // Plain shops have no asynchronous listing. The 404 comes before the login check, so a
        // logged-out client gets no login redirect here.
        if (shop.setup.kind == ShopKind::TaobaoPlain) return NotFound(&shop);
        if (NeedsLogin(request, &shop)) return LoginRedirect(request, &shop);
        if (shop.setup.kind == ShopKind::TmallRenderError || shop.setup.kind == ShopKind::TmallRedirect)
            return Page("default render error", &shop);
        // The listing counts as the shop's own when mid matches: shop number "123" expects mid
        // "w-123-0".
        const bool own = QueryValue(query, "mid") == "w-" + shop.shopNumber + "-0";
        return Page(AsyncSearchAnswer(m_market, shop, PageNumber(QueryValue(query, "pageNo")), own,
                                      QueryValue(query, "callback")),
                    &shop);
    }
    return NotFound(&shop);
}

Answer Router::TaobaoItem(const Request& request) {
    const auto path = ItemIdOf(request, "");
    if (!path) return NotFound();
    const std::string& id = *path;
    const auto ref = m_market.FindItem(id);
    // An unknown id gets the missing-item page with status 200, not a 404.
    if (!ref) return Page(MissingItemPage(false));
    // An item of a Tmall-kind shop is sent to that shop's itemBase host.
    if (!ref->shop->IsTaobao()) return Moved("http://" + ref->shop->itemBase + "/item.htm?id=" + id);
    if (NeedsLogin(request, ref->shop)) return LoginRedirect(request, ref->shop);
    if (auto it = m_hugePages.find(ref->item); it != m_hugePages.end()) {
        // A padded page is handed out as a shared body. The answer's own body stays empty.
        Answer a = Page({}, ref->shop);
        a.sharedBody = it->second;
        return a;
    }
    return Page(TaobaoItemPage(*ref->shop, *ref->item), ref->shop);
}

Answer Router::TmallItem(const Request& request) {
    // On detail.tmall.hk, item addresses must start with "/hk".
    const auto path = ItemIdOf(request, request.host == hosts::TmallHkItem ? "/hk" : "");
    if (!path) return NotFound();
    const std::string& id = *path;
    const auto ref = m_market.FindItem(id);
    if (!ref) return Page(MissingItemPage(true));
    if (ref->shop->IsTaobao()) return Moved("http://" + std::string(hosts::TaobaoItem) + "/item.htm?id=" + id);
    if (NeedsLogin(request, ref->shop)) return LoginRedirect(request, ref->shop);
    if (auto it = m_hugePages.find(ref->item); it != m_hugePages.end()) {
        Answer a = Page({}, ref->shop);
        a.sharedBody = it->second;
        return a;
    }
    return Page(TmallItemPage(*ref->shop, *ref->item), ref->shop);
}

Answer Router::Service(const Request& request) {
    const QueryList query = ParseQuery(request.query);
    const std::string& host = request.host;
    const std::string callback = QueryValue(query, "callback");
    if (host == hosts::Counter && request.path == "/counter3") {
        // The request belongs to the shop of the first item it names.
        const Shop* shop = nullptr;
        const std::string keyList = QueryValue(query, "keys");
        std::string_view keys = keyList;
        // The loop takes the first key with an underscore whose suffix names a known item. For
        // "ICVT_7_111,ICVT_7_222" it tries 111, then 222 only if 111 is unknown.
        while (!keys.empty() && !shop) {
            const auto comma = keys.find(',');
            const std::string_view key = keys.substr(0, comma);
            keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
            const auto underscore = key.rfind('_');
            if (underscore == std::string_view::npos) continue;
            if (auto ref = m_market.FindItem(key.substr(underscore + 1))) shop = ref->shop;
        }
        // With no shop found, NeedsLogin is false and the counter answers without a session.
        if (NeedsLogin(request, shop)) return LoginRedirect(request, shop);
        return Script(CounterAnswer(m_market, query), shop);
    }
    if (host == hosts::DetailSkip && request.path == "/json/ifq.htm") {
        const auto ref = m_market.FindItem(QueryValue(query, "id"));
        const Shop* shop = ref ? ref->shop : nullptr;
        if (NeedsLogin(request, shop)) return LoginRedirect(request, shop);
        return Script(DetailSkipAnswer(ref ? ref->item : nullptr, callback), shop);
    }
    if (host == kRateHost && request.path == "/detailCount.do") {
        const std::string id = QueryValue(query, "itemId");
        const auto ref = m_market.FindItem(id);
        const Shop* shop = ref ? ref->shop : nullptr;
        if (NeedsLogin(request, shop)) return LoginRedirect(request, shop);
        return Script(RateCounterAnswer(id, ref ? ref->item : nullptr, callback), shop);
    }
    if (host == hosts::TmallRating && request.path == "/list_dsr_info.htm") {
        const auto ref = m_market.FindItem(QueryValue(query, "itemId"));
        const Shop* shop = ref ? ref->shop : nullptr;
        if (NeedsLogin(request, shop)) return LoginRedirect(request, shop);
        return Script(RatingAnswer(ref ? ref->item : nullptr, QueryValue(query, "spuId"), callback), shop);
    }
    return NotFound();
}

bool Router::NeedsLogin(const Request& request, const Shop* shop) {
    // The session book is consulted only for shops that require a login. With a null shop, or a
    // shop without login, the answer is false.
    return shop && shop->setup.login && !m_sessions.Admit(request.cookie);
}

Answer Router::LoginRedirect(const Request& request, const Shop* shop) const {
    Answer a = Moved("http://" + m_market.Config().loginHost +
                     "/member/login.jhtml?redirectURL=" + PercentEncode(request.Absolute()));
    a.shop = shop;
    return a;
}

std::vector<std::string> Router::SessionCookies(const std::string& session, const std::string& domain,
                                                const std::string& user) const {
    const std::string scope = "; Domain=." + domain + "; Path=/";
    // The _tb_token_ value is the session's first 13 characters, or the whole session when it is
    // shorter.
    std::vector<std::string> out = {"Set-Cookie: " + std::string(SessionCookieName) + "=" + session + scope +
                                        "; HttpOnly",
                                    "Set-Cookie: _tb_token_=" + session.substr(0, 13) + scope};
    // The pass hosts pass an empty user, so only the login answer sets _nk_.
    if (!user.empty()) out.push_back("Set-Cookie: _nk_=" + PercentEncode(user) + scope);
    return out;
}

// The session cookie is set on the login host's domain here, then on every
// other marketplace domain by a chain of redirects through pass.<domain>,
// the way the marketplace spreads one login over its sites.
Answer Router::LoggedIn(const std::string& user, const std::string& redirect) {
    const std::string session = m_sessions.Issue();
    const auto& domains = m_market.CookieDomains();
    std::string next = redirect;
    // The chain is built backwards. For domains [taobao.com, tmall.com, tmall.hk], the browser
    // visits pass.tmall.com, then pass.tmall.hk, then the redirect. The first domain gets its
    // cookies on this answer, so it gets no pass hop.
    for (std::size_t i = domains.size(); i-- > 1;)
        next = "http://pass." + domains[i] + "/add?token=" + session + "&target=" + PercentEncode(next);
    Answer a = Moved(next);
    for (std::string& cookie : SessionCookies(session, domains.front(), user))
        a.headers.push_back(std::move(cookie));
    a.faultable = false;
    return a;
}

Answer Router::LoginHostPage(const Request& request) {
    Answer a;
    if (request.path != "/member/login.jhtml") {
        a = NotFound();
    } else {
        const bool post = request.method == "POST";
        // A posted form is read from the body, with '+' as a space. A GET reads the query, where
        // '+' stays a plus sign.
        const QueryList query = ParseQuery(post ? request.body : request.query, post);
        std::string redirect = QueryValue(query, "redirectURL");
        // The form carries the address percent-encoded, so a posted form decodes to the encoded form once more.
        if (!redirect.starts_with("http://") && PercentDecode(redirect, false).starts_with("http://"))
            redirect = PercentDecode(redirect, false);
        if (!redirect.starts_with("http://")) redirect = "http://" + std::string(kNoShopHost) + "/";
        const std::string user = QueryValue(query, "TPL_username");
        // Any non-empty user name logs in with no further check. With autoLogin, a request without
        // one logs in a fixed GBK user; otherwise the form is shown.
        if (!user.empty())
            a = LoggedIn(user, redirect);
        else if (m_market.Config().autoLogin)
            a = LoggedIn(ToGbk("测试用户"), redirect);
        else
            a = Page(LoginFormPage(m_market.Config().loginHost, redirect, post));
    }
    a.faultable = false;
    return a;
}

Answer Router::PassHostPage(const Request& request, const std::string& domain) {
    Answer a;
    const QueryList query = ParseQuery(request.query);
    const std::string token = QueryValue(query, "token");
    const std::string target = QueryValue(query, "target");
    // A pass hop is honoured only for a pass value the WallBook issued. It then sets that value as
    // a cookie on this pass host's domain.
    if (request.path == "/x5" && target.starts_with("http://") &&
        m_walls.KnownPass(QueryValue(query, PassCookieName))) {
        a = Moved(target);
        a.headers.push_back("Set-Cookie: " + std::string(PassCookieName) + "=" + QueryValue(query, PassCookieName) +
                            "; Domain=." + domain + "; Path=/");
    } else if (request.path != "/add" || !target.starts_with("http://")) {
        a = NotFound();
    } else if (!m_sessions.Known(token)) {
        // A token the session book does not know gets a 403 page instead of the cookies.
        a = Page("<html><body>" + MS_GBK("登录已失效，请重新登录") + "</body></html>\n", nullptr, 403);
    } else {
        a = Moved(target);
        for (std::string& cookie : SessionCookies(token, domain, {}))
            a.headers.push_back(std::move(cookie));
    }
    a.faultable = false;
    return a;
}

Answer Router::PassGranted(const std::string& host, const std::string& target) {
    const std::string value = m_walls.IssuePass();
    const std::string first = DomainOf(host);
    std::string next = target;
    const auto& domains = m_market.CookieDomains();
    // The host's own domain gets the pass cookie directly on this answer and is left out of the
    // chain. The other domains are visited in list order, as in LoggedIn.
    for (std::size_t i = domains.size(); i-- > 0;)
        if (domains[i] != first)
            next = "http://pass." + domains[i] + "/x5?x5sec=" + value + "&target=" + PercentEncode(next);
    Answer a = Moved(next);
    a.headers.push_back("Set-Cookie: " + std::string(PassCookieName) + "=" + value + "; Domain=." + first + "; Path=/");
    a.faultable = false;
    return a;
}

Answer Router::SliderPage(const Request& request) {
    const QueryList query = ParseQuery(request.query);
    const auto address = m_walls.Unseal(QueryValue(query, "x5secdata"));
    Answer a;
    if (!address || !address->starts_with("http://"))
        a = NotFound();
    else if (request.path == "/_____tmd_____/punish")
        a = Page(PunishPage(QueryValue(query, "x5secdata"), false));
    else if (request.path == "/_____tmd_____/verify" && QueryValue(query, "slidedata") == "ok")
        a = PassGranted(request.host, *address);
    else if (request.path == "/_____tmd_____/verify")
        a = Page(PunishPage(QueryValue(query, "x5secdata"), true));
    else
        a = NotFound();
    a.faultable = false;
    return a;
}

Answer Router::SecurityHostPage(const Request& request) {
    const QueryList query = ParseQuery(request.query);
    const std::string back = QueryValue(query, "smReturn");
    const std::string app = QueryValue(query, "smApp");
    Answer a;
    // An unlock that carries a non-empty checkcode grants a pass back to smReturn. An unlock
    // without one shows the security page with its flag set.
    if (request.path != "/query.htm" || QueryValue(query, "action") != "QueryAction" || !back.starts_with("http://"))
        a = NotFound();
    else if (QueryValue(query, "event_submit_do_unlock") == "ok" && !QueryValue(query, "checkcode").empty())
        a = PassGranted(request.host, back);
    else
        a = Page(SecurityPage(app, back, QueryValue(query, "event_submit_do_unlock") == "ok"));
    a.faultable = false;
    return a;
}

}  // namespace rongfan::marketsim
