#pragma once
// Dispatches a request on host, path and query to the page or service that
// answers it, and applies the login rule of shops that require one.
#include "HttpMessage.h"
#include "SessionBook.h"
#include "ShopModel.h"
#include "WallBook.h"

#include <memory>
#include <unordered_map>

namespace rongfan::marketsim {

class Router {
public:
    Router(const Market& market, SessionBook& sessions, WallBook& walls);
    // The answer to `request`, after the walls had their say.
    Answer Route(const Request& request);

private:
    Answer Dispatch(const Request& request);
    Answer WallAnswer(WallKind wall, const Request& request, const Answer& replaced) const;
    // /_____tmd_____/punish and /verify on any marketplace host: the slider and its control.
    Answer SliderPage(const Request& request);
    // sec.taobao.com/query.htm: the security check and its control.
    Answer SecurityHostPage(const Request& request);
    // Sets a new x5sec on the domain of `host`, then on every other marketplace domain, and leads to `target`.
    Answer PassGranted(const std::string& host, const std::string& target);
    Answer ShopPage(const Request& request, const Shop& shop);
    Answer LoginHostPage(const Request& request);
    Answer PassHostPage(const Request& request, const std::string& domain);
    Answer TaobaoItem(const Request& request);
    Answer TmallItem(const Request& request);
    Answer Service(const Request& request);
    // A 302 to the login page when `shop` requires login and the request has no valid session.
    bool NeedsLogin(const Request& request, const Shop* shop);
    Answer LoginRedirect(const Request& request, const Shop* shop) const;
    Answer LoggedIn(const std::string& user, const std::string& redirect);
    std::vector<std::string> SessionCookies(const std::string& session, const std::string& domain,
                                            const std::string& user) const;

    const Market& m_market;
    SessionBook& m_sessions;
    WallBook& m_walls;
    std::unordered_map<const Item*, std::shared_ptr<const std::string>> m_hugePages;
};

Answer Moved(std::string location);

}  // namespace rongfan::marketsim
