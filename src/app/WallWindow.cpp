/*
 * A window that embeds a browser page on the address where a search run met a wall, and decides
 * when the run may go on. A 500 ms timer compares a sorted snapshot of the cookie store with the
 * last one. A change starts a probe on the run, at most once every MinProbeGapMs; for refusals, a
 * probe also starts every RefusalRetryMs. The probe's answer reaches this window through the
 * shared Mailbox and the courier, so a window destroyed in the meantime receives nothing. An
 * answer of kind Answer may emit Passed and closes the window; ending the search or closing the
 * window emits Ended.
 */
#include "app/WallWindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/BrowserPage.h"
#include "app/CallCourier.h"
#include "app/QtGbk.h"
#include "host/CookieStore.h"
#include "host/Host.h"
#include "run/WallTexts.h"

namespace rongfan {
namespace {

constexpr QSize ClientSize{795, 605};

QString titleFor(WallKind kind) {
    switch (kind) {
    case WallKind::Login:
        return QStringLiteral("请重新登录淘宝网后继续");
    case WallKind::Slider:
    case WallKind::Security:
        return QStringLiteral("请完成验证后继续");
    case WallKind::Refusal:
        return QStringLiteral("访问过于频繁，请稍后继续");
    }
    // This return covers a value outside the kinds the switch lists. Slider and Security share one
    // title.
    return QStringLiteral("请完成验证后继续");
}

QString whatToDo(WallKind kind) {
    switch (kind) {
    case WallKind::Login:
        return QStringLiteral("请在下方重新登录，登录后搜索自动继续。");
    case WallKind::Slider:
        return QStringLiteral("请拖动下方的滑块完成验证，通过后搜索自动继续。");
    case WallKind::Security:
        return QStringLiteral("请在下方输入验证码完成验证，通过后搜索自动继续。");
    case WallKind::Refusal:
        return QStringLiteral("淘宝网暂时拒绝访问，请稍候，搜索会自动重试。");
    }
    return {};
}

}  // namespace

// Where a probe's answer is posted: the window's courier while the window
// lives, nothing once it is gone (the probe runs on the run's worker).
struct WallWindow::Mailbox {
    std::mutex mutex;
    CallCourier* courier = nullptr;
};

// m_run is weak, so the window never keeps a run alive. Each use locks it and does nothing once
// the run is gone.
WallWindow::WallWindow(BrowserPage* page, std::shared_ptr<SearchRun> run, RunWall wall, CookieStore& cookies)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_page(page), m_run(run), m_wall(std::move(wall)), m_cookies(cookies), m_mailbox(std::make_shared<Mailbox>()) {
    setObjectName(QStringLiteral("WallWindow"));
    setWindowTitle(titleFor(m_wall.kind));
    resize(ClientSize);
    m_courier = new CallCourier(this);
    // Each probe's callback shares the mailbox, so the answer finds the courier, or finds null
    // after the window is destroyed.
    m_mailbox->courier = m_courier;

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("WallNote"));
    m_note->setWordWrap(true);
    m_note->setText(FromGbk(WallStatus(m_wall)) + QStringLiteral("\n") + whatToDo(m_wall.kind));

    auto* tryNow = new QPushButton(QStringLiteral("我已完成，继续"), this);
    tryNow->setObjectName(QStringLiteral("WallTryNow"));
    connect(tryNow, &QPushButton::clicked, this, &WallWindow::TryNow);
    auto* own = new QPushButton(QStringLiteral("在系统浏览器中打开"), this);
    own->setObjectName(QStringLiteral("WallOpenInOwnBrowser"));
    own->setToolTip(
        QStringLiteral("此页面在这里无法完成时：在自己的浏览器中完成，再导出该浏览器的 cookies.txt 并导入"));
    connect(own, &QPushButton::clicked, this, &WallWindow::OpenInOwnBrowser);
    auto* import = new QPushButton(QStringLiteral("导入 cookies.txt…"), this);
    import->setObjectName(QStringLiteral("WallImportCookies"));
    connect(import, &QPushButton::clicked, this, &WallWindow::chooseCookiesFile);
    auto* end = new QPushButton(QStringLiteral("结束本次搜索"), this);
    end->setObjectName(QStringLiteral("WallEndSearch"));
    end->setToolTip(QStringLiteral("保留已完成的商品，以后可以继续"));
    connect(end, &QPushButton::clicked, this, &WallWindow::EndSearch);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(tryNow);
    buttons->addWidget(own);
    buttons->addWidget(import);
    buttons->addStretch();
    buttons->addWidget(end);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_note);
    layout->addLayout(buttons);
    // The window takes over both the page and its view as parent, and the view fills the space
    // below the note and buttons.
    m_page->setParent(this);
    QWidget* view = m_page->View();
    view->setParent(this);
    view->setObjectName(QStringLiteral("WallBrowser"));
    layout->addWidget(view, 1);

    // Centres the window on the primary screen's free area. The top-left corner is that area's
    // centre minus half of 795x605, which is (397, 302) in integer division.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(ClientSize.width() / 2, ClientSize.height() / 2));

    // What the login holds now; a change of it is the sign that the user did something.
    m_mark = cookieMark();
    m_watch = new QTimer(this);
    m_watch->setInterval(WatchMs);
    connect(m_watch, &QTimer::timeout, this, &WallWindow::watch);
    m_watch->start();
    m_page->Navigate(FromGbk(m_wall.wallAddress));
}

WallWindow::~WallWindow() {
    {
        std::lock_guard lock(m_mailbox->mutex);
        // Once the courier is cleared under the mutex, a probe answer arriving later from the
        // worker is dropped instead of being posted to a destroyed window.
        m_mailbox->courier = nullptr;
    }
    // Calls already posted but not yet run would reach probed on this window, so they are dropped.
    m_courier->DiscardPending();
    // The page goes before its view, so no late answer of the browser reaches
    // a window that is already half destroyed.
    delete m_page;
    m_page = nullptr;
}

QString WallWindow::Note() const {
    return m_note->text();
}

std::string WallWindow::cookieMark() const {
    std::vector<std::string> lines;
    for (const Cookie& cookie : m_cookies.All())
        lines.push_back(cookie.domain + '\t' + cookie.path + '\t' + cookie.name + '\t' + cookie.value);
    // Sorting makes the mark independent of the store's order. Only an added or removed cookie, or
    // a change in some cookie's domain, path, name or value, changes the mark.
    std::sort(lines.begin(), lines.end());
    std::string mark;
    for (const std::string& line : lines)
        mark += line + '\n';
    return mark;
}

void WallWindow::watch() {
    // m_sinceProbeMs starts at MinProbeGapMs, so a change seen on the first tick is probed at
    // once. After a probe the count restarts at 0, so a change 500 ms later waits until 2000 ms
    // have passed.
    m_sinceProbeMs += WatchMs;
    // Pages keep setting cookies of their own (the probe's answer too): a
    // change is looked into at most every few seconds, and none is missed.
    if (m_sinceProbeMs >= MinProbeGapMs) {
        std::string mark = cookieMark();
        if (mark != m_mark) {
            m_mark = std::move(mark);
            probe();
            return;
        }
    }
    // With no cookie change, a refusal is probed again every 20 ticks (20 × 500 = 10000 ms since
    // the last probe).
    if (m_wall.kind == WallKind::Refusal && m_sinceProbeMs >= RefusalRetryMs) probe();
}

void WallWindow::TryNow() {
    probe();
}

void WallWindow::probe() {
    if (m_done) return;
    // Every request restarts the gap, including one that is only deferred.
    m_sinceProbeMs = 0;
    // Only one probe is out at a time. A request made while one is out is remembered once and
    // started when that answer is not a pass.
    if (m_probing) {
        m_probeAgain = true;
        return;
    }
    const std::shared_ptr<SearchRun> run = m_run.lock();
    if (!run) return;
    m_probing = true;
    // The callback runs on the run's worker and holds the mailbox by shared pointer, so the
    // mailbox outlives the window. `this` is touched only inside the posted call, which runs only
    // while the courier exists.
    run->StartProbeWall([this, mailbox = m_mailbox](AnswerKind kind) {
        std::lock_guard lock(mailbox->mutex);
        // The window lives as long as its courier does.
        if (mailbox->courier) mailbox->courier->Post([this, kind] { probed(kind); });
    });
}

void WallWindow::probed(AnswerKind kind) {
    m_probing = false;
    if (m_done) return;
    if (kind != AnswerKind::Answer) {
        // A failed probe with a pending request goes out again at once; otherwise the note gains
        // the "not yet passed" suffix.
        if (std::exchange(m_probeAgain, false)) {
            probe();
            return;
        }
        m_note->setText(FromGbk(WallStatus(m_wall)) + QStringLiteral("\n") + whatToDo(m_wall.kind) +
                        QStringLiteral("（尚未通过）"));
        return;
    }
    const std::shared_ptr<SearchRun> run = m_run.lock();
    // m_done is set first, so a later timer tick, button press or close does nothing. Passed is
    // emitted only if the run still exists and GoOn returns true, but the window closes either
    // way.
    m_done = true;
    m_watch->stop();
    if (run && run->GoOn()) emit Passed();
    hide();
    deleteLater();
}

void WallWindow::EndSearch() {
    if (m_done) return;
    m_done = true;
    m_watch->stop();
    // A run that is already gone is not ended, yet Ended is still emitted.
    if (const std::shared_ptr<SearchRun> run = m_run.lock()) run->EndAtWall(RunStatus::Partial);
    emit Ended();
    hide();
    deleteLater();
}

void WallWindow::OpenInOwnBrowser() {
    OpenInBrowser(m_wall.wallAddress);
    m_note->setText(
        whatToDo(m_wall.kind) +
        QStringLiteral("\n已在系统浏览器中打开：完成后请导出该浏览器的 cookies.txt，再点击「导入 cookies.txt…」。"));
}

bool WallWindow::ImportCookies(const QString& path) {
    // A negative result from the import means the file could not be read, and the note then names
    // the path.
    if (m_cookies.ImportNetscape(QFile::encodeName(path).toStdString()) < 0) {
        m_note->setText(QStringLiteral("无法读取 cookies 文件：") + path);
        return false;
    }
    // The mark is taken after the import, so the watch does not treat the imported cookies as a
    // further change; the probe starts at once instead.
    m_mark = cookieMark();
    probe();
    return true;
}

void WallWindow::chooseCookiesFile() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("导入 cookies.txt"), QString(),
                                                      QStringLiteral("cookies.txt (*.txt);;所有文件 (*)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty()) ImportCookies(path);
}

void WallWindow::closeEvent(QCloseEvent* event) {
    // Closing the window is the user's way of giving up on the wall.
    event->accept();
    // EndSearch does nothing once the window has already been passed or ended.
    EndSearch();
}

}  // namespace rongfan
