#pragma once
// The hand-off of a wall to the user: a browser window on the page that
// stopped the run (the login page, the slider, the security check), its title
// saying what to do. The window watches the login's cookies; when they change
// it asks the address that met the wall once more, and when that answers
// normally the run goes on where it stopped and the window goes. The user can
// also end the run there, keeping its rows, or, for a page that refuses
// embedded browsers, open it in their own browser and bring that browser's
// login back as an exported cookies.txt.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <mutex>
#include <string>

#include "run/SearchRun.h"

class QLabel;
class QPushButton;
class QTimer;

namespace rongfan {

class BrowserPage;
class CallCourier;
class CookieStore;

class WallWindow : public QWidget {
    Q_OBJECT
public:
    // How often the cookies are looked at, how long at least lies between two
    // probes a change of them starts, and how often a refusal is asked again
    // without any change of them.
    static constexpr int WatchMs = 500;
    static constexpr int MinProbeGapMs = 2000;
    static constexpr int RefusalRetryMs = 10000;

    // Takes `page` over and navigates it to the wall's page. `cookies` is the
    // login the run's requests send, kept in step with the browser's.
    WallWindow(BrowserPage* page, std::shared_ptr<SearchRun> run, RunWall wall, CookieStore& cookies);
    ~WallWindow() override;

    const RunWall& Wall() const { return m_wall; }
    BrowserPage* Page() const { return m_page; }
    QString Note() const;

    // The user's choices; the buttons call these.
    // Asks the address that met the wall again now.
    void TryNow();
    // Ends the run here (partial, its rows kept) and closes the window.
    void EndSearch();
    // The wall's page in the user's own browser.
    void OpenInOwnBrowser();
    // A cookies.txt exported from the user's own browser joins the login;
    // then the address is asked again. False when the file could not be read.
    bool ImportCookies(const QString& path);

signals:
    // The wall was passed: the run goes on, and the window closes.
    void Passed();
    // The user ended the run at the wall.
    void Ended();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Mailbox;

    void watch();
    void probe();
    void probed(AnswerKind kind);
    void chooseCookiesFile();
    std::string cookieMark() const;

    BrowserPage* m_page;
    std::weak_ptr<SearchRun> m_run;
    RunWall m_wall;
    CookieStore& m_cookies;
    QLabel* m_note = nullptr;
    QTimer* m_watch = nullptr;
    CallCourier* m_courier = nullptr;
    std::shared_ptr<Mailbox> m_mailbox;
    std::string m_mark;
    int m_sinceProbeMs = MinProbeGapMs;
    bool m_probing = false;
    bool m_probeAgain = false;  // something changed while a probe was on its way
    bool m_done = false;
};

}  // namespace rongfan
