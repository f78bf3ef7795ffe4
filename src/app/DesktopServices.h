#pragma once
// The desktop's side of the host services: opening addresses and folders with
// the user's default programs, the browser's cache and cookies, the browser's
// proxy, and one login shared by the browser and every HttpFetch.
#include <QObject>
#include <memory>

class QNetworkCookie;
class QWebEngineCookieStore;

namespace rongfan {

class CallCourier;
struct Cookie;
class CookieStore;

// OpenInBrowser and OpenWithShell through QDesktopServices, from any thread.
// Starts no browser.
void InstallShellHooks();

// InstallShellHooks, and the browser's side: the default WebEngine profile
// keeps no HTTP cache. Creates the profile: apply the proxy first.
void InstallDesktopHooks();

// Deletes every cookie of the browser, from any thread (the GUI thread does it
// when it next runs its events). Does nothing before InstallDesktopHooks.
void DeleteBrowserCookies();

// The browser follows http_proxy (or HTTP_PROXY), like HttpFetch does. Must run
// before the first WebEngine object exists. Returns false when none is set.
bool ApplyProxyFromEnvironment();

Cookie CookieFromQt(const QNetworkCookie& cookie);
QNetworkCookie CookieToQt(const Cookie& cookie);

// Keeps the browser's cookie store and a session's CookieStore in step, both
// ways: what the browser adds or removes goes into the session's store, and
// what a fetch receives (on any thread) is handed to the browser.
class CookieBridge : public QObject {
    Q_OBJECT
public:
    CookieBridge(QWebEngineCookieStore* browserStore, CookieStore& engineStore, QObject* parent = nullptr);
    ~CookieBridge() override;

private:
    struct Relay;
    QWebEngineCookieStore* m_browserStore;
    CookieStore& m_engineStore;
    CallCourier* m_courier;  // a child: carries what fetch threads receive to this thread
    std::shared_ptr<Relay> m_relay;
};

}  // namespace rongfan
