#include "app/MainWindow.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QScreen>

#include "app/CallCourier.h"
#include "app/DesktopServices.h"
#include "app/DesktopTexts.h"
#include "app/LoginBrowserWindow.h"
#include "app/QtGbk.h"
#include "app/ResultList.h"
#include "app/RunBridge.h"
#include "app/StatusBar.h"
#include "app/StepTimer.h"
#include "app/WallWindow.h"
#include "app/WebBrowserPage.h"
#include "history/HistoryPath.h"
#include "run/ReportExport.h"
#include "run/RunRecorder.h"
#include "run/WallTexts.h"

namespace rongfan {
namespace {
constexpr int ChainStepMs = 1000;
// ResultList keeps its top left corner; the resize rule gives it the rest.
constexpr QPoint ListOrigin{3, 88};
constexpr QSize ListMargin{12, 137};
constexpr int TitleColumnMargin = 30;
constexpr QSize BusyBox{60, 60};
}  // namespace

// The list's column widths as the engine's column switch sees them.
class MainWindow::ListColumns final : public ColumnWidths {
public:
    explicit ListColumns(ResultList& list) : m_list(list) {}
    int ColumnWidth(int column) override { return m_list.ColumnWidth(column); }
    void SetColumnWidth(int column, int width) override { m_list.SetColumnWidth(column, width); }

private:
    ResultList& m_list;
};

MainWindow::MainWindow(std::shared_ptr<HttpSession> session, QWidget* parent)
    : QWidget(parent), m_session(session ? std::move(session) : std::make_shared<HttpSession>()),
      m_browserFactory([] { return new WebBrowserPage; }), m_reportFolder(RunDirectory()),
      m_historyFile(history::DefaultHistoryPath()) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(desktop::MainWindowTitle());
    std::shared_ptr<HttpSession> login = m_session;
    m_fetch = [login](std::string_view address, std::stop_token stop) { return login->FetchBytes(address, stop); };
    m_clearBrowserCache = [login](CacheMode mode) {
        if (mode != CacheMode::Cookies) return;
        login->Cookies().Clear();
        DeleteBrowserCookies();
    };
    m_courier = new CallCourier(this);
    m_target = std::make_shared<BridgeTarget>(this, m_courier);
    buildControls();
    SetOuterSize(InitialOuterSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize outer = OuterSize();
        move(screen->availableGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2));
    }
}

MainWindow::~MainWindow() {
    // From now on the runs' calls do nothing, and calls already queued are dropped.
    m_target->Detach();
    if (m_login) {
        m_login->Discard();
        delete m_login.data();
    }
    delete m_wall.data();
    StopRun(StopWait);
    if (m_saveWorker.joinable()) m_saveWorker.request_stop();
}

void MainWindow::buildControls() {
    m_shopUrlGroup = new QGroupBox(desktop::ShopUrlGroupText(), this);
    m_shopUrlGroup->setObjectName(QStringLiteral("ShopUrlGroup"));
    m_shopUrlGroup->setGeometry(8, 8, 488, 72);

    m_shopUrlEdit = new QLineEdit(m_shopUrlGroup);
    m_shopUrlEdit->setObjectName(QStringLiteral("ShopUrlEdit"));
    m_shopUrlEdit->setGeometry(12, 28, 384, 24);

    m_searchButton = new QPushButton(desktop::IdleCaption(), m_shopUrlGroup);
    m_searchButton->setObjectName(QStringLiteral("SearchButton"));
    m_searchButton->setGeometry(409, 24, 64, 32);
    connect(m_searchButton, &QPushButton::clicked, this, &MainWindow::launchSearch);

    m_busyPicture = new QLabel(this);
    m_busyPicture->setObjectName(QStringLiteral("BusyPicture"));
    // Between the address box and the save button: over the box it hid the
    // end of the address being searched.
    m_busyPicture->setGeometry(QRect(QPoint(538, 15), BusyBox));
    m_busyPicture->setAlignment(Qt::AlignCenter);
    m_busyMovie = new QMovie(QStringLiteral(":/rongfan/busy.gif"), QByteArray(), m_busyPicture);
    m_busyMovie->setObjectName(QStringLiteral("BusyMovie"));
    m_busyMovie->setCacheMode(QMovie::CacheAll);
    // The 85 x 81 picture, shrunk to the box with its proportions kept.
    const QSize picture = m_busyMovie->jumpToFrame(0) ? m_busyMovie->currentImage().size() : QSize(85, 81);
    m_busyMovie->setScaledSize(picture.scaled(BusyBox, Qt::KeepAspectRatio));
    m_busyPicture->setMovie(m_busyMovie);
    m_busyPicture->hide();

    m_savePageButton = new QPushButton(desktop::SavePageText(), this);
    m_savePageButton->setObjectName(QStringLiteral("SavePageButton"));
    m_savePageButton->setGeometry(640, 24, 104, 40);
    connect(m_savePageButton, &QPushButton::clicked, this, &MainWindow::savePage);

    m_list = new ResultList(this);
    m_list->setGeometry(QRect(ListOrigin, QSize(788, 488)));
    connect(m_list, &ResultList::OpenRequested, this, &MainWindow::OpenSelectedItem);

    m_statusBar = new StatusBar(this);
    connect(m_statusBar, &StatusBar::Clicked, this, [] { OpenInBrowser(ToGbk(desktop::PublisherPage())); });

    // Right of the client area at the initial size: seen once the window is widened.
    m_supportGroup1 = new LinkLabel(desktop::SupportGroupText1(), this);
    m_supportGroup1->setObjectName(QStringLiteral("SupportGroupLabel1"));
    m_supportGroup1->setGeometry(815, 23, 167, 16);
    connect(m_supportGroup1, &LinkLabel::Clicked, this, [] { OpenInBrowser(ToGbk(desktop::SupportGroupPage1())); });
    m_supportGroup2 = new LinkLabel(desktop::SupportGroupText2(), this);
    m_supportGroup2->setObjectName(QStringLiteral("SupportGroupLabel2"));
    m_supportGroup2->setGeometry(815, 47, 167, 16);
    connect(m_supportGroup2, &LinkLabel::Clicked, this, [] { OpenInBrowser(ToGbk(desktop::SupportGroupPage2())); });

    m_busyPicture->raise();

    m_listingTimer = new StepTimer(this);
    m_listingTimer->setObjectName(QStringLiteral("ListingTimer"));
    connect(m_listingTimer, &StepTimer::Tick, this, &MainWindow::onListingTick);
    m_harvestTimer = new StepTimer(this);
    m_harvestTimer->setObjectName(QStringLiteral("HarvestTimer"));
    connect(m_harvestTimer, &StepTimer::Tick, this, &MainWindow::onHarvestTick);
}

QSize MainWindow::OuterSize() const {
    return size() + FrameAllowance;
}

void MainWindow::SetOuterSize(QSize outer) {
    resize(outer - FrameAllowance);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyResizeRule();
}

void MainWindow::applyResizeRule() {
    const QSize outer = OuterSize();
    m_list->setGeometry(QRect(ListOrigin, (outer - ListMargin).expandedTo(QSize(0, 0))));
    int others = 0;
    for (int column : {0, 2, 3, 4, 5, 6})
        others += m_list->ColumnWidth(column);
    m_list->SetColumnWidth(1, outer.width() - others - TitleColumnMargin);
    m_statusBar->setGeometry(0, height() - StatusBar::Height, width(), StatusBar::Height);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Reaches here only when the focused control did not take the key.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // The run stops here, so the program ends with its workers gone.
    StopRun(StopWait);
    emit Closed();
}

std::string MainWindow::ShopAddress() const {
    return ToGbk(m_shopUrlEdit->text());
}

void MainWindow::SetShopAddress(std::string_view text) {
    m_shopUrlEdit->setText(FromGbk(text));
}

void MainWindow::SetStatus(std::string_view text) {
    m_statusBar->SetText(0, FromGbk(text));
}

std::string MainWindow::Status() const {
    return ToGbk(m_statusBar->Text(0));
}

void MainWindow::LockSearch() {
    m_shopUrlEdit->setEnabled(false);
    m_searchButton->setEnabled(false);
    m_searchButton->setText(desktop::SearchingCaption());
    m_busyPicture->show();
    m_busyMovie->start();
}

void MainWindow::UnlockSearch() {
    m_harvestStarted = false;
    m_searchButton->setText(desktop::IdleCaption());
    m_searchButton->setEnabled(true);
    m_shopUrlEdit->setEnabled(true);
    m_busyPicture->hide();
    m_busyMovie->stop();
}

bool MainWindow::IsSearching() const {
    return !m_searchButton->isEnabled();
}

void MainWindow::ShowMessage(std::string_view text) {
    QMessageBox box(QMessageBox::NoIcon, desktop::MessageTitle(), FromGbk(text), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.exec();
}

void MainWindow::SetSavePageEnabled(bool enabled) {
    m_savePageButton->setEnabled(enabled);
}

ResultModel* MainWindow::Results() const {
    return m_list->Model();
}

bool MainWindow::IsCurrentRun(const std::weak_ptr<SearchRun>& run) const {
    const std::shared_ptr<SearchRun> locked = run.lock();
    return locked && locked == m_run;
}

FetchFunction MainWindow::directFetch() const {
    return [fetch = m_fetch](std::string_view address) { return fetch(address, {}); };
}

void MainWindow::clearBrowserCache(CacheMode mode) {
    m_clearBrowserCache(mode);
}

std::shared_ptr<SearchRun> MainWindow::NewRun() {
    auto bridge = std::make_shared<RunBridge>(m_target);
    RunServices services;
    services.session = m_session;
    // Without a test's answers the run reads whole answers of the session, so
    // that a redirect to the login page shows as the wall it is.
    if (m_fetchGiven) services.fetch = m_fetch;
    services.clearBrowserCache = m_clearBrowserCache;
    services.jobs = m_jobs;
    auto run = std::make_shared<SearchRun>(bridge, std::move(services));
    bridge->SetRun(run);
    run->AddObserver(bridge.get());
    if (m_historyFile) {
        RecorderSettings settings;
        settings.databasePath = *m_historyFile;
        auto recorder = std::make_shared<RunRecorder>(run->SharedState(), std::move(settings));
        recorder->SetTroubleHandler([target = m_target](const history::HistoryError& error) {
            const QString text = QString::fromStdString(error.chinese);
            target->Run([text](MainWindow& w) { w.ShowHistoryTrouble(text); });
        });
        run->AddObserver(recorder);
        std::erase_if(m_recorders, [](const auto& kept) { return kept.first.expired(); });
        m_recorders.emplace_back(run, recorder);
    }
    return run;
}

void MainWindow::SetHistoryFile(std::optional<std::string> file) {
    m_historyFile = std::move(file);
}

std::shared_ptr<RunRecorder> MainWindow::RecorderOf(const SearchRun& run) const {
    for (const auto& [kept, recorder] : m_recorders)
        if (kept.lock().get() == &run) return recorder.lock();
    return nullptr;
}

void MainWindow::ShowHistoryTrouble(const QString& text) {
    m_statusBar->SetText(1, text);
    m_statusBar->Part(1)->setToolTip(text);
}

void MainWindow::launchSearch() {
    std::shared_ptr<SearchRun> run = NewRun();

    // The new run is the current one from its launch on (its capture window
    // opens from there); the rows on the list stay the last run's until this
    // one begins its harvest. A rejected address leaves the last run current.
    std::shared_ptr<SearchRun> previous = std::exchange(m_run, run);
    if (!run->Launch(ShopAddress())) m_run = std::move(previous);
}

void MainWindow::StartCapture() {
    if (!m_run) return;
    SearchState& state = m_run->State();
    state.SetCapturedPage({});
    clearBrowserCache(CacheMode::TemporaryFiles);
    clearBrowserCache(CacheMode::Cookies);
    if (m_login) {
        // Its closing handling runs with the new SearchUrl.
        m_login->Finish();
        delete m_login.data();
    }

    m_login = new LoginBrowserWindow(m_browserFactory(), m_run->SharedState(), directFetch());
    std::weak_ptr<SearchRun> run = m_run;
    connect(m_login, &LoginBrowserWindow::Captured, this, [run] {
        if (const std::shared_ptr<SearchRun> captured = run.lock()) captured->Captured();
    });
    connect(m_login, &LoginBrowserWindow::ShopMissing, this, [this, run] {
        const std::shared_ptr<SearchRun> missing = run.lock();
        if (!missing || missing != m_run) return;
        UnlockSearch();
        SetStatus(MissingShopStatus());
        missing->Abandon(RunStatus::Failed, MissingShopStatus());
        ShowMessage(MissingShopStatus());
    });
    QPointer<MainWindow> self(this);
    m_login->SetClosedByUserHandler([self] {
        if (self) self->abandonSearch();
    });
}

LoginBrowserWindow* MainWindow::LoginWindow() const {
    return m_login.data();
}

void MainWindow::abandonSearch() {
    // A harvest already under way (a Tmall redirect reopens the login window
    // while the harvester runs) gives the controls back itself when it ends.
    if (m_harvestStarted || m_harvestTimer->Period() != 0) {
        SetStatus(ToGbk(desktop::LoginClosedStatus()));
        return;
    }
    UnlockSearch();
    SetStatus(ToGbk(desktop::LoginClosedStatus()));
    if (m_run) m_run->Abandon(RunStatus::Failed, ToGbk(desktop::LoginClosedStatus()));
}

void MainWindow::ArmListing() {
    m_listingTimer->SetPeriod(ChainStepMs);
}

void MainWindow::ArmHarvest() {
    m_harvestTimer->SetPeriod(ChainStepMs);
}

void MainWindow::onListingTick() {
    m_listingTimer->SetPeriod(0);
    if (m_run) m_run->StartWalk();
}

void MainWindow::onHarvestTick() {
    m_harvestTimer->SetPeriod(0);
    if (!m_run) return;
    m_harvestStarted = true;
    m_run->StartHarvest();
}

void MainWindow::ShowRunResults(const std::weak_ptr<SearchRun>& run) {
    const std::shared_ptr<SearchRun> shown = run.lock();
    if (!shown) return;
    Results()->SetSource(shown->SharedState());
    ListColumns columns(*m_list);
    ApplyColumnLayout(columns, shown->State().Kind());
}

void MainWindow::RefreshRunResults(const std::weak_ptr<SearchRun>& run) {
    const std::shared_ptr<SearchRun> shown = run.lock();
    if (shown && Results()->Source() == shown->SharedState()) Results()->Refresh();
}

void MainWindow::ShowProgress(const std::weak_ptr<SearchRun>&, const RunProgress&) {}

void MainWindow::RunAtWall(const std::weak_ptr<SearchRun>& run, const RunWall& wall) {
    const std::shared_ptr<SearchRun> walled = run.lock();
    if (!walled || walled != m_run) return;
    delete m_wall.data();
    m_wall = new WallWindow(m_browserFactory(), walled, wall, m_session->Cookies());
    m_wall->show();
}

WallWindow* MainWindow::WallHandOff() const {
    return m_wall.data();
}

void MainWindow::RunEnded(const std::weak_ptr<SearchRun>& run, const RunEnd& end) {
    if (!IsCurrentRun(run)) return;
    // A run that ended while its wall was handed over needs the window no more.
    if (m_wall) m_wall->deleteLater();
    // A stopped run ends without the harvest's own end: the controls come back here.
    if (m_run->StopRequested() && end.status == RunStatus::Partial) {
        UnlockSearch();
        SetStatus(end.reason);
    }
}

bool MainWindow::StopRun(std::chrono::milliseconds limit) {
    if (!m_run) return true;
    m_run->Stop();
    return m_run->WaitForWorkers(limit);
}

void MainWindow::savePage() {
    // Only this button is locked: an export may read the list while a harvest
    // still writes it. The rows are the ones the list holds now.
    m_savePageButton->setEnabled(false);
    std::vector<ResultCells> rows = Results()->Rows();
    const std::shared_ptr<const SearchState>& source = Results()->Source();
    std::string shop = source ? source->BaseAddress() : ShopAddress();
    m_saveWorker =
        std::jthread([target = m_target, rows = std::move(rows), shop = std::move(shop), folder = m_reportFolder,
                      fetch = m_fetch, open = m_openReportFolder](std::stop_token stop) {
            const FetchFunction fetchPage = [&fetch, &stop](std::string_view address) { return fetch(address, stop); };
            const ReportOutcome outcome = ExportReport(rows, shop, folder, fetchPage);
            if (outcome.status == ReportOutcome::Status::Written && open) OpenWithShell(folder);
            target->Run([outcome](MainWindow& w) {
                const std::string message = ReportOutcomeMessage(outcome);
                if (!message.empty()) w.ShowMessage(message);
                w.SetSavePageEnabled(true);
            });
        });
}

void MainWindow::OpenSelectedItem() {
    const std::string address = Results()->Cell(m_list->CurrentSelection(), ColumnIndex(ResultColumn::Url));
    if (!address.empty()) OpenInBrowser(address);
}

void MainWindow::SetFetch(std::function<Bytes(std::string_view, std::stop_token)> fetch) {
    m_fetch = std::move(fetch);
    m_fetchGiven = true;
}

void MainWindow::SetClearBrowserCache(std::function<void(CacheMode)> clear) {
    m_clearBrowserCache = std::move(clear);
}

void MainWindow::SetBrowserFactory(std::function<BrowserPage*()> factory) {
    m_browserFactory = std::move(factory);
}

void MainWindow::SetHarvestJobs(int jobs) {
    m_jobs = std::clamp(jobs, 1, rongfan::HarvestJobs::Max);
}

void MainWindow::SetReportFolder(std::string folder, bool openAfterSaving) {
    m_reportFolder = std::move(folder);
    m_openReportFolder = openAfterSaving;
}

}  // namespace rongfan
