/*
 * Runs the main window around one current SearchRun: the address box or the watch list launches
 * it, a login browser captures its result page, and one-second step timers start its listing walk
 * and harvest once ArmListing and ArmHarvest are called. The list shows either that run's shared
 * state or rows read back from the history, and the totals, change marks, reports, exports and
 * analysis page all read what the list holds. Runs, the recorder's trouble handler and the save
 * worker reach the window only through m_target, which the destructor detaches before the login
 * and wall windows and the run are torn down.
 */
#include "app/MainWindow.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/AnalysisWindow.h"
#include "app/AppSettings.h"
#include "app/CallCourier.h"
#include "app/DesktopServices.h"
#include "app/DesktopTexts.h"
#include "app/HistoryAccess.h"
#include "app/HistoryWindow.h"
#include "app/ListAnalysis.h"
#include "app/LoginBrowserWindow.h"
#include "app/ProgressPanel.h"
#include "app/QtGbk.h"
#include "app/ResultList.h"
#include "app/RunBridge.h"
#include "app/SettingsDialog.h"
#include "app/StatusBar.h"
#include "app/StepTimer.h"
#include "app/ThumbnailLoader.h"
#include "app/TotalsLine.h"
#include "app/UserFolders.h"
#include "app/WallWindow.h"
#include "app/WebBrowserPage.h"
#include "app/WriteProblem.h"
#include "history/HistoryPath.h"
#include "host/Host.h"
#include "report/ReplaceFile.h"
#include "report/ReportRows.h"
#include "report/RowTables.h"
#include "report/XlsxExport.h"
#include "run/ReportExport.h"
#include "run/RunRecorder.h"
#include "run/WallTexts.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {
// Delay from ArmListing or ArmHarvest to its step; each tick sets the period back to 0, so one
// arming gives one step.
constexpr int ChainStepMs = 1000;
// The list's tools sit between the address box and the list; the totals line
// between the list and the status bar. ResultList keeps its top left corner;
// the resize rule gives it the rest.
constexpr int ToolBarTop = 86;
constexpr int ToolBarHeight = 28;
// Its x is also the inset on both sides of the tool bar and of the line under the list.
constexpr QPoint ListOrigin{3, 118};
// Subtracted from the outer size to give the list's size: an outer 800 x 625 gives the 788 x 436
// list that buildControls starts with.
constexpr QSize ListMargin{12, 189};
constexpr int BottomLineHeight = 19;
// Room kept back when the title column takes the width the other columns leave.
constexpr int TitleColumnMargin = 30;
constexpr QSize BusyBox{60, 60};
// Model changes that come within this time after the first one share a single recount of the
// totals.
constexpr int TotalsDelayMs = 250;
// How often a run of the watch list looks whether its current shop is done.
constexpr int WatchCheckMs = 200;

// Report paths and write errors come back as UTF-8; passing the size keeps the whole string,
// embedded zero bytes included.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// A null session or settings is replaced by a fresh one, so every later use may dereference them;
// the history defaults to the standard history path and browsers to WebBrowserPage.
MainWindow::MainWindow(std::shared_ptr<HttpSession> session, QWidget* parent, std::shared_ptr<AppSettings> settings)
    : QWidget(parent), m_session(session ? std::move(session) : std::make_shared<HttpSession>()),
      m_settings(settings ? std::move(settings) : std::make_shared<AppSettings>()),
      m_historyFile(history::DefaultHistoryPath()), m_browserFactory([] { return new WebBrowserPage; }) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(desktop::MainWindowTitle());
    std::shared_ptr<HttpSession> login = m_session;
    // The fetch and the cache clearer hold the session themselves, so the copies handed to runs,
    // the picture loader and the save worker do not reach through the window.
    m_fetch = [login](std::string_view address, std::stop_token stop) { return login->FetchBytes(address, stop); };
    m_clearBrowserCache = [login](CacheMode mode) {
        // Only CacheMode::Cookies does anything here: the session's cookies and then the browser's
        // are cleared; any other mode returns at once.
        if (mode != CacheMode::Cookies) return;
        login->Cookies().Clear();
        DeleteBrowserCookies();
    };
    // SetHarvestJobs clamps the setting to 1..HarvestJobs::Max; NewRun reads m_jobs when it makes
    // a run.
    SetHarvestJobs(m_settings->Jobs());
    m_courier = new CallCourier(this);
    // Runs and workers call the window through this target and its courier; the destructor
    // detaches it, so their later calls are dropped.
    m_target = std::make_shared<BridgeTarget>(this, m_courier);
    buildControls();
    m_watchTimer = new QTimer(this);
    m_watchTimer->setObjectName(QStringLiteral("WatchTimer"));
    m_watchTimer->setInterval(WatchCheckMs);
    connect(m_watchTimer, &QTimer::timeout, this, &MainWindow::checkWatchedRun);
    // Continues the watch list after a save it asked for, whatever the outcome: refused and failed
    // saves emit ReportSaved with an empty path and move on too. A save the user started leaves
    // saving false and is ignored.
    connect(this, &MainWindow::ReportSaved, this, [this] {
        if (!m_watch || !m_watch->saving) return;
        m_watch->saving = false;
        QTimer::singleShot(m_watchPause, this, &MainWindow::nextWatchedShop);
    });
    // Sizes are given as outer sizes; the widget itself is the outer size less FrameAllowance.
    setMinimumSize(MinimumOuterSize - FrameAllowance);
    SetOuterSize(InitialOuterSize);
    // A hidden window hears of its size only when shown; the list's columns
    // must fit it from the start.
    applyResizeRule();
    // Centred on the primary screen's free area, using the outer size so the frame is counted;
    // with no screen the position is left to Qt.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize outer = OuterSize();
        move(screen->availableGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2));
    }
}

MainWindow::~MainWindow() {
    // From now on the runs' calls do nothing, and calls already queued are dropped.
    m_target->Detach();
    // Discard makes the login window's Finish return at once, so no fetch and no abandon handler
    // run while the main window is half destroyed.
    if (m_login) {
        m_login->Discard();
        delete m_login.data();
    }
    // Deleting a null QPointer does nothing, so the wall window may already be gone.
    delete m_wall.data();
    // Blocks for up to StopWait while the run's workers end.
    StopRun(StopWait);
    // Only a stop is asked for here; the jthread member joins when it is destroyed. With m_target
    // detached, a pending replace question is never answered, and the worker's 50 ms wait ends on
    // this stop.
    if (m_saveWorker.joinable()) m_saveWorker.request_stop();
}

void MainWindow::buildControls() {
    // Fixed geometry: only the tool bar, list, bottom line and status bar follow the window's
    // size, in applyResizeRule.
    m_shopUrlGroup = new QGroupBox(desktop::ShopUrlGroupText(), this);
    m_shopUrlGroup->setObjectName(QStringLiteral("ShopUrlGroup"));
    m_shopUrlGroup->setGeometry(8, 8, 488, 72);

    m_shopUrlEdit = new QLineEdit(m_shopUrlGroup);
    m_shopUrlEdit->setObjectName(QStringLiteral("ShopUrlEdit"));
    m_shopUrlEdit->setGeometry(12, 28, 384, 24);
    // Enter starts the search, as the button does (and not while one runs).
    connect(m_shopUrlEdit, &QLineEdit::returnPressed, this, [this] {
        if (m_searchButton->isEnabled()) launchSearch();
    });
    // Recent addresses from the settings; the completer matches any part of them, ignoring case,
    // and launchSearch refreshes the list after each accepted launch.
    m_recentShopList = new QStringListModel(m_settings->RecentShops(), this);
    m_recentShops = new QCompleter(m_recentShopList, this);
    m_recentShops->setObjectName(QStringLiteral("RecentShops"));
    m_recentShops->setCaseSensitivity(Qt::CaseInsensitive);
    m_recentShops->setFilterMode(Qt::MatchContains);
    m_shopUrlEdit->setCompleter(m_recentShops);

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
    // The movie runs only between LockSearch and UnlockSearch; the picture is hidden otherwise.
    m_busyMovie = new QMovie(QStringLiteral(":/rongfan/busy.gif"), QByteArray(), m_busyPicture);
    m_busyMovie->setObjectName(QStringLiteral("BusyMovie"));
    m_busyMovie->setCacheMode(QMovie::CacheAll);
    // The 85 x 81 picture, shrunk to the box with its proportions kept.
    const QSize picture = m_busyMovie->jumpToFrame(0) ? m_busyMovie->currentImage().size() : QSize(85, 81);
    // With the fallback size, 85 x 81 scaled into 60 x 60 with its ratio kept gives 60 x 57.
    m_busyMovie->setScaledSize(picture.scaled(BusyBox, Qt::KeepAspectRatio));
    m_busyPicture->setMovie(m_busyMovie);
    m_busyPicture->hide();

    m_savePageButton = new QPushButton(desktop::SavePageText(), this);
    m_savePageButton->setObjectName(QStringLiteral("SavePageButton"));
    m_savePageButton->setGeometry(640, 24, 104, 40);
    connect(m_savePageButton, &QPushButton::clicked, this, &MainWindow::savePage);

    buildToolBar();

    m_list = new ResultList(this);
    m_list->setGeometry(QRect(ListOrigin, QSize(788, 436)));
    // Widths come from the settings; rememberColumns writes them back.
    m_list->SetShownWidths(m_settings->ColumnWidths());
    connect(m_list, &ResultList::OpenRequested, this, &MainWindow::OpenSelectedItem);
    connect(m_list, &ResultList::ColumnsChosen, this, &MainWindow::rememberColumns);
    QHeaderView* header = m_list->horizontalHeader();
    // A resize of any column but the title refits the title to what the others leave; a resize of
    // the title itself does not start the rule.
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (column != ColumnIndex(ResultColumn::Title)) applyResizeRule();
    });
    ResultSortModel* view = m_list->SortModel();
    // Every change in the rows the sort model shows, a refilter included, schedules a recount.
    for (auto change : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(view, change, this, &MainWindow::updateTotalsSoon);
    connect(view, &QAbstractItemModel::modelReset, this, &MainWindow::updateTotalsSoon);
    connect(view, &QAbstractItemModel::dataChanged, this, &MainWindow::updateTotalsSoon);

    m_bottomLine = new QWidget(this);
    m_bottomLine->setObjectName(QStringLiteral("BottomLine"));
    auto* bottom = new QHBoxLayout(m_bottomLine);
    bottom->setContentsMargins(2, 0, 2, 0);
    m_totals = new TotalsLine(m_bottomLine);
    // Empty totals, not filtered, until the first recount.
    m_totals->Show({}, false);
    m_savedLink = new QLabel(m_bottomLine);
    m_savedLink->setObjectName(QStringLiteral("SavedReportLink"));
    m_savedLink->setTextFormat(Qt::RichText);
    m_savedLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The link's target is the report's folder, which reportSaved sets.
    connect(m_savedLink, &QLabel::linkActivated, this,
            [](const QString& folder) { OpenWithShell(folder.toStdString()); });
    // Hidden until markChanges finds a baseline for the rows on the list.
    m_changeNote = new QLabel(m_bottomLine);
    m_changeNote->setObjectName(QStringLiteral("ChangeNote"));
    m_changeNote->hide();
    // The totals take the stretch, and fitChangeNote shortens the note so that it never squeezes
    // them.
    bottom->addWidget(m_totals, 1);
    bottom->addWidget(m_changeNote);
    bottom->addWidget(m_savedLink);
    // Single-shot: updateTotalsSoon starts it only while it is idle, so a burst of changes gives
    // one updateTotals 250 ms after the first.
    m_totalsTimer = new QTimer(this);
    m_totalsTimer->setSingleShot(true);
    m_totalsTimer->setInterval(TotalsDelayMs);
    connect(m_totalsTimer, &QTimer::timeout, this, &MainWindow::updateTotals);

    m_statusBar = new StatusBar(this);
    connect(m_statusBar, &StatusBar::Clicked, this, [] { OpenInBrowser(ToGbk(desktop::PublisherPage())); });

    // Right of the client area at the initial size: seen once the window is
    // widened, each as wide as its text.
    m_supportGroup1 = new LinkLabel(desktop::SupportGroupText1(), this);
    m_supportGroup1->setObjectName(QStringLiteral("SupportGroupLabel1"));
    // At least 167 wide, and wider when the text needs it.
    m_supportGroup1->setGeometry(815, 23, std::max(167, m_supportGroup1->sizeHint().width()), 16);
    connect(m_supportGroup1, &LinkLabel::Clicked, this, [] { OpenInBrowser(ToGbk(desktop::SupportGroupPage1())); });
    m_supportGroup2 = new LinkLabel(desktop::SupportGroupText2(), this);
    m_supportGroup2->setObjectName(QStringLiteral("SupportGroupLabel2"));
    m_supportGroup2->setGeometry(815, 47, std::max(167, m_supportGroup2->sizeHint().width()), 16);
    connect(m_supportGroup2, &LinkLabel::Clicked, this, [] { OpenInBrowser(ToGbk(desktop::SupportGroupPage2())); });

    // Kept above every widget made after it.
    m_busyPicture->raise();

    // Both step timers stay idle until ArmListing or ArmHarvest gives them a period.
    m_listingTimer = new StepTimer(this);
    m_listingTimer->setObjectName(QStringLiteral("ListingTimer"));
    connect(m_listingTimer, &StepTimer::Tick, this, &MainWindow::onListingTick);
    m_harvestTimer = new StepTimer(this);
    m_harvestTimer->setObjectName(QStringLiteral("HarvestTimer"));
    connect(m_harvestTimer, &StepTimer::Tick, this, &MainWindow::onHarvestTick);

    // Taobao columns until a run or stored rows say the shop is a Tmall shop.
    applyColumnChoices(ShopKind::TaobaoShop);
}

void MainWindow::buildToolBar() {
    m_toolBar = new QWidget(this);
    m_toolBar->setObjectName(QStringLiteral("ListToolBar"));
    auto* layout = new QHBoxLayout(m_toolBar);
    layout->setContentsMargins(5, 2, 0, 2);
    layout->setSpacing(6);

    m_filterEdit = new QLineEdit(m_toolBar);
    m_filterEdit->setObjectName(QStringLiteral("FilterEdit"));
    m_filterEdit->setPlaceholderText(QStringLiteral("筛选标题（空格分隔多个词）"));
    m_filterEdit->setClearButtonEnabled(true);
    m_filterEdit->setMinimumWidth(150);
    m_filterEdit->setMaximumWidth(240);
    // The totals follow the filter: updateTotals counts only the rows it keeps.
    connect(m_filterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_list->SortModel()->SetTitleFilter(text);
        updateTotalsSoon();
    });
    layout->addWidget(m_filterEdit, 1);

    m_exportButton = new QToolButton(m_toolBar);
    m_exportButton->setObjectName(QStringLiteral("ExportButton"));
    m_exportButton->setText(QStringLiteral("导出"));
    // A click opens the menu at once; the button has no action of its own.
    m_exportButton->setPopupMode(QToolButton::InstantPopup);
    m_exportButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_exportMenu = new QMenu(m_exportButton);
    m_exportMenu->setObjectName(QStringLiteral("ExportMenu"));
    QAction* csv = m_exportMenu->addAction(QStringLiteral("导出 CSV 表格…"));
    csv->setObjectName(QStringLiteral("ExportCsvAction"));
    connect(csv, &QAction::triggered, this, &MainWindow::exportCsvAsked);
    QAction* xlsx = m_exportMenu->addAction(QStringLiteral("导出 Excel 表格…"));
    xlsx->setObjectName(QStringLiteral("ExportXlsxAction"));
    connect(xlsx, &QAction::triggered, this, &MainWindow::exportXlsxAsked);
    m_exportButton->setMenu(m_exportMenu);
    layout->addWidget(m_exportButton);

    m_analysisButton = new QPushButton(QStringLiteral("分析图表"), m_toolBar);
    m_analysisButton->setObjectName(QStringLiteral("AnalysisButton"));
    m_analysisButton->setToolTip(
        QStringLiteral("列表的汇总和图表：成交排行、价格分布、成交与价格，以及与以前分析的比较"));
    connect(m_analysisButton, &QPushButton::clicked, this, &MainWindow::ShowAnalysis);
    layout->addWidget(m_analysisButton);

    m_watchButton = new QToolButton(m_toolBar);
    m_watchButton->setObjectName(QStringLiteral("WatchButton"));
    m_watchButton->setText(QStringLiteral("关注"));
    m_watchButton->setToolTip(QStringLiteral("关注的店铺：加入当前店铺，或依次分析全部关注的店铺"));
    m_watchButton->setPopupMode(QToolButton::InstantPopup);
    m_watchButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_watchMenu = new QMenu(m_watchButton);
    m_watchMenu->setObjectName(QStringLiteral("WatchMenu"));
    // The menu is rebuilt each time it opens, so its entries match the current shop, the watch
    // list and whether a search runs.
    connect(m_watchMenu, &QMenu::aboutToShow, this, &MainWindow::fillWatchMenu);
    m_watchButton->setMenu(m_watchMenu);
    layout->addWidget(m_watchButton);

    m_historyButton = new QPushButton(QStringLiteral("历史"), m_toolBar);
    m_historyButton->setObjectName(QStringLiteral("HistoryButton"));
    m_historyButton->setToolTip(QStringLiteral("以前的分析：打开到列表，或比较两次的变化"));
    connect(m_historyButton, &QPushButton::clicked, this, &MainWindow::ShowHistory);
    layout->addWidget(m_historyButton);

    m_settingsButton = new QPushButton(QStringLiteral("设置"), m_toolBar);
    m_settingsButton->setObjectName(QStringLiteral("SettingsButton"));
    connect(m_settingsButton, &QPushButton::clicked, this, &MainWindow::openSettings);
    layout->addWidget(m_settingsButton);

    // Pushes the progress panel to the right end of the bar.
    layout->addStretch(1);
    m_progress = new ProgressPanel(m_toolBar);
    // The panel's stop button ends the search, and the watch list with it.
    connect(m_progress, &ProgressPanel::StopClicked, this, &MainWindow::StopSearch);
    layout->addWidget(m_progress);
}

// The outer size adds FrameAllowance for the window frame; SetOuterSize takes it off again, so
// SetOuterSize(OuterSize()) changes nothing.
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
    if (!m_statusBar) return;  // still being built
    const QSize outer = OuterSize();
    m_toolBar->setGeometry(ListOrigin.x(), ToolBarTop, width() - 2 * ListOrigin.x(), ToolBarHeight);
    // A window smaller than ListMargin gives an empty list instead of a negative size.
    m_list->setGeometry(QRect(ListOrigin, (outer - ListMargin).expandedTo(QSize(0, 0))));
    // The bottom line starts 2 pixels below the list's last row of pixels.
    m_bottomLine->setGeometry(ListOrigin.x(), m_list->geometry().bottom() + 2, width() - 2 * ListOrigin.x(),
                              BottomLineHeight);
    fitChangeNote();
    // The title takes what the other columns of a row leave; the address
    // columns, when shown, lie beyond the window's width.
    int others = 0;
    // All columns but the title (1) and the address columns.
    for (int column : {0, 2, 3, 4, 5, 6, ResultModel::ThumbnailColumn})
        others += m_list->ColumnWidth(column);
    // With an outer width of 800 and the others summing to 500, the title gets 800 - 500 - 30 =
    // 270, and never less than 60; a title of width 0 is left as it is.
    if (m_list->ColumnWidth(1) > 0) m_list->SetColumnWidth(1, std::max(60, outer.width() - others - TitleColumnMargin));
    // The status bar spans the full width at the bottom, below the line of totals.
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

// Returns true when the window may close: at once when idle with an empty or saved list, otherwise
// only after the user picks Close.
bool MainWindow::askBeforeClosing() {
    QString question;
    if (IsSearching()) {
        question =
            QStringLiteral("搜索正在进行中。关闭窗口将停止本次搜索，已取得的商品不会保存为报告。\n确定要关闭吗？");
    } else {
        const std::shared_ptr<const SearchState>& rows = Results()->Source();
        const int count = Results()->StoredRowCount();
        // The list counts as saved only when the last written report came from this same state and
        // held at least as many rows; rows a harvest added after the save make it ask again.
        const bool saved = rows && rows == m_savedRows.lock() && m_savedRowCount >= count;
        if (count > 0 && !saved)
            question = QStringLiteral("列表中的 %1 件商品尚未保存为报告。\n确定要关闭吗？").arg(count);
    }
    if (question.isEmpty()) return true;
    QMessageBox box(QMessageBox::Question, desktop::MessageTitle(), question, QMessageBox::Close | QMessageBox::Cancel,
                    this);
    box.setObjectName(QStringLiteral("CloseQuestion"));
    // Cancel is the default, so Enter keeps the window open.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Close;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // CloseWithoutAsking sets m_closing, which skips the question.
    if (!m_closing && !askBeforeClosing()) {
        event->ignore();
        return;
    }
    event->accept();
    // The watch list goes first, so the run's end during StopRun starts neither a save nor the
    // next shop.
    m_watch.reset();
    // The shown columns and widths go back into the settings.
    rememberColumns();
    // The run stops here, so the program ends with its workers gone.
    StopRun(StopWait);
    // Closed follows the wait for the run's workers, whether or not they ended in time.
    emit Closed();
}

void MainWindow::CloseWithoutAsking() {
    m_closing = true;
    close();
}

std::string MainWindow::ShopAddress() const {
    // The run code takes its texts as GBK, while the widgets hold QString; each accessor converts
    // one way.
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
    // A panel that is already showing keeps its progress instead of starting over.
    if (!m_progress->isVisible()) m_progress->Begin();
}

void MainWindow::UnlockSearch() {
    // A new search starts with no harvest counted, for StopSearch and abandonSearch.
    m_harvestStarted = false;
    m_searchButton->setText(desktop::IdleCaption());
    m_searchButton->setEnabled(true);
    m_shopUrlEdit->setEnabled(true);
    m_busyPicture->hide();
    m_busyMovie->stop();
    m_progress->End();
}

bool MainWindow::IsSearching() const {
    // The search button's enabled state is the record of a search in progress: LockSearch clears
    // it and UnlockSearch sets it.
    return !m_searchButton->isEnabled();
}

void MainWindow::ShowMessage(std::string_view text) {
    // Nobody need be at the window while the watch list runs: the message goes
    // to the shop's line of the summary.
    if (m_watch && m_watch->searching) {
        // Kept for checkWatchedRun and nextWatchedShop, which prefer it to the run's own reason.
        m_watch->message = FromGbk(text);
        return;
    }
    // Modal: the call waits here until the user answers.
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
    // False for a run that is gone or has been replaced, so its late calls change nothing.
    const std::shared_ptr<SearchRun> locked = run.lock();
    return locked && locked == m_run;
}

FetchFunction MainWindow::directFetch() const {
    // The login window's fetch gets an empty stop token, so it cannot be stopped.
    return [fetch = m_fetch](std::string_view address) { return fetch(address, {}); };
}

void MainWindow::clearBrowserCache(CacheMode mode) {
    m_clearBrowserCache(mode);
}

std::shared_ptr<SearchRun> MainWindow::NewRun() {
    // The bridge reaches the window through m_target and observes the run it belongs to.
    auto bridge = std::make_shared<RunBridge>(m_target);
    RunServices services;
    services.session = m_session;
    // Without a test's answers the run reads whole answers of the session, so
    // that a redirect to the login page shows as the wall it is.
    if (m_fetchGiven) services.fetch = m_fetch;
    services.clearBrowserCache = m_clearBrowserCache;
    services.jobs = m_jobs;
    auto run = std::make_shared<SearchRun>(bridge, std::move(services));
    // The bridge learns its run before it is added as the run's observer.
    bridge->SetRun(run);
    run->AddObserver(bridge.get());
    // Without a history file no recorder is made, and the run goes unrecorded.
    if (m_historyFile) {
        RecorderSettings settings;
        settings.databasePath = *m_historyFile;
        auto recorder = std::make_shared<RunRecorder>(run->SharedState(), std::move(settings));
        // History errors pass through m_target to the status bar's second part, and are dropped
        // once the window has detached it.
        recorder->SetTroubleHandler([target = m_target](const history::HistoryError& error) {
            const QString text = QString::fromStdString(error.chinese);
            target->Run([text](MainWindow& w) { w.ShowHistoryTrouble(text); });
        });
        run->AddObserver(recorder);
        // Pairs whose run is gone are pruned each time a run is made, so the list holds only live
        // runs and the one being added.
        std::erase_if(m_recorders, [](const auto& kept) { return kept.first.expired(); });
        m_recorders.emplace_back(run, recorder);
    }
    return run;
}

// Matches by address; null when the run was made without a history file or its recorder is gone.
std::shared_ptr<RunRecorder> MainWindow::RecorderOf(const SearchRun& run) const {
    for (const auto& [kept, recorder] : m_recorders)
        if (kept.lock().get() == &run) return recorder.lock();
    return nullptr;
}

void MainWindow::ShowHistoryTrouble(const QString& text) {
    // Part 1 of the status bar keeps the history's trouble, with the whole text in its tooltip as
    // well.
    m_statusBar->SetText(1, text);
    m_statusBar->Part(1)->setToolTip(text);
}

bool MainWindow::launchSearch() {
    std::shared_ptr<SearchRun> run = NewRun();

    // The new run is the current one from its launch on (its capture window
    // opens from there); the rows on the list stay the last run's until this
    // one begins its harvest. A rejected address leaves the last run current.
    std::shared_ptr<SearchRun> previous = std::exchange(m_run, run);
    // Taken before Launch; ShowRunResults uses it as the list's start and as the time the change
    // marks compare against.
    const std::string launchedAt =
        std::exchange(m_runLaunchedAt, QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString());
    if (!run->Launch(ShopAddress())) {
        m_run = std::move(previous);
        m_runLaunchedAt = launchedAt;
        return false;
    }
    // Only accepted addresses join the recent shops, kept as they were typed.
    m_settings->AddRecentShop(m_shopUrlEdit->text());
    m_recentShopList->setStringList(m_settings->RecentShops());
    return true;
}

void MainWindow::StartCapture() {
    if (!m_run) return;
    SearchState& state = m_run->State();
    // Emptied so the last search's capture cannot pass for this one's, and so the login window's
    // Finish fetches the page when nothing gets captured.
    state.SetCapturedPage({});
    clearBrowserCache(CacheMode::TemporaryFiles);
    // Each search starts logged out unless the user chose to stay logged in.
    // A run of the watch list keeps the login of its first shop for the others.
    const bool batchLogin = m_watch && m_watch->next > 1;
    // The watch list counts up from 1 before each launch: its first shop (next 1) still clears the
    // cookies, and the second (next 2) keeps the login.
    if (!m_settings->StayLoggedIn() && !batchLogin) clearBrowserCache(CacheMode::Cookies);
    if (m_login) {
        // Its closing handling runs with the new SearchUrl.
        m_login->Finish();
        // Deleted at once, so only the new window stays open.
        delete m_login.data();
    }

    // Navigates as it is built and stays hidden until its first tick; it holds the run's shared
    // state, not the run.
    m_login = new LoginBrowserWindow(m_browserFactory(), m_run->SharedState(), directFetch());
    std::weak_ptr<SearchRun> run = m_run;
    // Handed to its own run even when a newer run is current; a run that is already gone is
    // skipped.
    connect(m_login, &LoginBrowserWindow::Captured, this, [run] {
        if (const std::shared_ptr<SearchRun> captured = run.lock()) captured->Captured();
    });
    // Acts only for the current run. The message comes last because it blocks: by then the run has
    // ended as Failed and the controls are back.
    connect(m_login, &LoginBrowserWindow::ShopMissing, this, [this, run] {
        const std::shared_ptr<SearchRun> missing = run.lock();
        if (!missing || missing != m_run) return;
        UnlockSearch();
        SetStatus(MissingShopStatus());
        missing->Abandon(RunStatus::Failed, MissingShopStatus());
        ShowMessage(MissingShopStatus());
    });
    QPointer<MainWindow> self(this);
    // The main window is checked before abandoning, because the login window keeps this handler.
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
        // Only the status changes here; the run goes on.
        SetStatus(ToGbk(desktop::LoginClosedStatus()));
        return;
    }
    UnlockSearch();
    SetStatus(ToGbk(desktop::LoginClosedStatus()));
    // The run ends as Failed, with the same text as its reason.
    if (m_run) m_run->Abandon(RunStatus::Failed, ToGbk(desktop::LoginClosedStatus()));
}

void MainWindow::StopSearch() {
    // Any stop ends the watch list, even one that finds no search running.
    if (m_watch) endWatchList(QStringLiteral("已停止"));
    if (!m_run || m_run->Ended() || !IsSearching()) return;
    // Disabled so that the stop is asked for only once.
    m_progress->StopButton()->setEnabled(false);
    SetStatus(ToGbk(QStringLiteral("正在停止…")));
    m_listingTimer->SetPeriod(0);
    // Remembers a harvest that was armed but not yet started, before its timer is cleared.
    const bool harvestDue = m_harvestTimer->Period() != 0;
    m_harvestTimer->SetPeriod(0);
    m_run->Stop();
    if (m_login) {
        // Discarded, so no fetch and no abandon handler run; the stop deals with the run's end.
        m_login->Discard();
        delete m_login.data();
    }
    // A worker under way ends the run itself when it sees the stop; a run
    // between its steps (capturing, or waiting for its harvest) ends here,
    // its list untouched.
    const RunPhase phase = m_run->Phase();
    // Stopped while capturing: no harvest has started and the phase is Capture, so the run ends as
    // Partial here. Stopped mid-harvest: m_harvestStarted is true, and the harvest's worker ends
    // the run.
    if (!m_harvestStarted && (harvestDue || phase == RunPhase::Launched || phase == RunPhase::Capture))
        m_run->Abandon(RunStatus::Partial, ToGbk(QStringLiteral("已停止")));
}

bool MainWindow::WatchCurrentShop() {
    // The list's shop comes first, else the typed address when it is accepted.
    const std::string shop = CurrentShop();
    if (shop.empty()) return false;
    const QString address = FromGbk(shop);
    // false means the shop is already watched; nothing is changed or saved.
    if (!m_settings->AddWatchedShop(address)) {
        SetStatus(ToGbk(QStringLiteral("已在关注列表中：%1").arg(address)));
        return false;
    }
    m_settings->Save();
    SetStatus(ToGbk(QStringLiteral("已加入关注：%1（共 %2 家）").arg(address).arg(m_settings->WatchedShops().size())));
    return true;
}

bool MainWindow::RunWatchList() {
    // Refused while a search or another watch list runs.
    if (IsSearching() || m_watch) return false;
    const QStringList shops = m_settings->WatchedShops();
    if (shops.isEmpty()) {
        ShowMessage(ToGbk(QStringLiteral("关注列表是空的：先搜索一家店铺，再用“关注”把它加入列表")));
        return false;
    }
    m_watch.emplace();
    // A copy: shops added or removed while the round runs do not change it.
    m_watch->shops = shops;
    // The last round's outcomes are kept until a new round starts; endWatchList shows them.
    m_watchOutcomes.clear();
    nextWatchedShop();
    return true;
}

void MainWindow::nextWatchedShop() {
    if (!m_watch) return;
    // Every shop has been taken, so the round ends with its full summary.
    if (m_watch->next >= m_watch->shops.size()) {
        endWatchList(QString());
        return;
    }
    // next is counted up before the launch, so it is 1-based here and next - 1 names the shop in
    // checkWatchedRun: the first of 3 shops shows 1/3.
    const QString shop = m_watch->shops[m_watch->next++];
    m_watchButton->setText(QStringLiteral("关注 %1/%2").arg(m_watch->next).arg(m_watch->shops.size()));
    m_shopUrlEdit->setText(shop);
    // Cleared so that ShowMessage, which diverts into it while searching is set, collects only
    // this shop's messages.
    m_watch->message.clear();
    m_watch->searching = true;
    if (!launchSearch()) {
        m_watch->searching = false;
        m_watchOutcomes.push_back(QStringLiteral("%1：未能开始（%2）").arg(shop, m_watch->message));
        // A failed start moves to the next shop on a later turn of the event loop instead of
        // recursing.
        QTimer::singleShot(0, this, &MainWindow::nextWatchedShop);
        return;
    }
    // Polled every WatchCheckMs until the run has ended.
    m_watchTimer->start();
}

void MainWindow::checkWatchedRun() {
    // A watch list that has ended, or that is between shops, stops the polling.
    if (!m_watch || !m_watch->searching) {
        m_watchTimer->stop();
        return;
    }
    // The run must have ended and the controls must be unlocked; either one alone keeps it
    // waiting.
    if (!m_run || !m_run->Ended() || IsSearching()) return;
    m_watchTimer->stop();
    m_watch->searching = false;
    const RunEnd end = m_run->Ending();
    // The shop counts as listed only when the list shows this run's own rows.
    const bool listed = Results()->Source() == m_run->SharedState() && Results()->StoredRowCount() > 0;
    const QString shop = m_watch->shops[m_watch->next - 1];
    // The status name is parsed as the history's status for StatusText; a name the parse does not
    // know shows as Failed.
    QString outcome =
        QStringLiteral("%1：%2，%3 件")
            .arg(shop,
                 StatusText(history::RunStatusFromText(RunStatusName(end.status)).value_or(history::RunStatus::Failed)))
            .arg(listed ? Results()->StoredRowCount() : 0);
    if (end.status != RunStatus::Complete) {
        // A message the run showed is preferred to its end reason.
        const QString why = m_watch->message.isEmpty() ? FromGbk(end.reason) : m_watch->message;
        if (!why.isEmpty()) outcome += QStringLiteral("（%1）").arg(why);
    }
    m_watchOutcomes.push_back(outcome);
    if (!listed) {
        // Nothing to save, so the next shop follows after m_watchPause.
        QTimer::singleShot(m_watchPause, this, &MainWindow::nextWatchedShop);
        return;
    }
    // The list goes to the next shop: this one's rows stay in its report.
    m_watch->saving = true;
    // The next shop waits for this save's ReportSaved, whatever its outcome.
    savePage();
}

void MainWindow::endWatchList(const QString& why) {
    if (!m_watch) return;
    const int shops = static_cast<int>(m_watch->shops.size());
    // Counted before the reset; failed starts count as done, since each one adds an outcome.
    const int done = static_cast<int>(m_watchOutcomes.size());
    m_watch.reset();
    m_watchTimer->stop();
    m_watchButton->setText(QStringLiteral("关注"));
    // An empty reason means every shop was taken; a stop tells how far the round got, for example
    // 2/5.
    const QString summary = why.isEmpty()
                                ? QStringLiteral("关注的 %1 家店铺已依次分析").arg(shops)
                                : QStringLiteral("关注列表的分析%1：已分析 %2/%3 家").arg(why).arg(done).arg(shops);
    SetStatus(ToGbk(summary));
    // The tooltip keeps one line per shop until the next round.
    m_statusBar->Part(0)->setToolTip(m_watchOutcomes.join(QLatin1Char('\n')));
}

void MainWindow::fillWatchMenu() {
    m_watchMenu->clear();
    const QStringList shops = m_settings->WatchedShops();
    const std::string current = CurrentShop();
    QAction* add = m_watchMenu->addAction(current.empty() ? QStringLiteral("加入关注")
                                                          : QStringLiteral("加入关注：%1").arg(FromGbk(current)));
    add->setObjectName(QStringLiteral("WatchAddAction"));
    // Disabled when there is no current shop or it is already watched.
    add->setEnabled(!current.empty() && !shops.contains(FromGbk(current)));
    connect(add, &QAction::triggered, this, &MainWindow::WatchCurrentShop);
    QAction* runAll = m_watchMenu->addAction(QStringLiteral("依次分析关注的 %1 家店铺").arg(shops.size()));
    runAll->setObjectName(QStringLiteral("WatchRunAction"));
    // Disabled while a search or a round runs.
    runAll->setEnabled(!shops.isEmpty() && !IsSearching() && !m_watch);
    connect(runAll, &QAction::triggered, this, &MainWindow::RunWatchList);
    if (shops.isEmpty()) return;
    QMenu* remove = m_watchMenu->addMenu(QStringLiteral("移出关注"));
    remove->setObjectName(QStringLiteral("WatchRemoveMenu"));
    for (const QString& shop : shops) {
        connect(remove->addAction(shop), &QAction::triggered, this, [this, shop] {
            // Read afresh at the click, so removals made since the menu opened are kept.
            QStringList kept = m_settings->WatchedShops();
            kept.removeAll(shop);
            m_settings->SetWatchedShops(kept);
            m_settings->Save();
        });
    }
}

void MainWindow::ArmListing() {
    // When a stop has already been asked for, nothing is armed, so no step starts after it.
    if (m_run && m_run->StopRequested()) return;
    m_listingTimer->SetPeriod(ChainStepMs);
}

void MainWindow::ArmHarvest() {
    if (m_run && m_run->StopRequested()) return;
    m_harvestTimer->SetPeriod(ChainStepMs);
}

void MainWindow::onListingTick() {
    // Cleared first, so each arming starts exactly one step.
    m_listingTimer->SetPeriod(0);
    if (m_run) m_run->StartWalk();
}

void MainWindow::onHarvestTick() {
    m_harvestTimer->SetPeriod(0);
    if (!m_run) return;
    // Set before StartHarvest, so StopSearch and abandonSearch leave the run's end to the harvest.
    m_harvestStarted = true;
    m_run->StartHarvest();
}

void MainWindow::applyColumnChoices(ShopKind kind) {
    // Any kind but Tmall is shown with the Taobao columns.
    m_listKind = kind == ShopKind::TmallShop ? ShopKind::TmallShop : ShopKind::TaobaoShop;
    QList<bool> defaults;
    // A model column is shown by default when its default width is above 0; view-only columns
    // beyond the model's start hidden.
    for (int c = 0; c < ResultModel::ViewColumns; ++c)
        defaults.push_back(c < ResultModel::Columns && ResultColumns()[static_cast<std::size_t>(c)].defaultWidth > 0);
    // A Tmall shop's 30-day columns start hidden, as its report leaves them out;
    // the user may show them.
    if (m_listKind == ShopKind::TmallShop) {
        defaults[ColumnIndex(ResultColumn::Deals30)] = false;
        defaults[ColumnIndex(ResultColumn::Received30)] = false;
    }
    // The settings keep one choice per kind and fall back to these defaults.
    QList<bool> shown = m_settings->ShownColumns(m_listKind, defaults);
    // The thumbnail column follows its own setting, the same for both kinds.
    shown[ResultModel::ThumbnailColumn] = m_settings->Thumbnails();
    m_list->SetShownColumns(shown);
    // The loader is made once; later calls only update the cache bound.
    if (shown[ResultModel::ThumbnailColumn]) startThumbnails();
    applyResizeRule();
}

void MainWindow::startThumbnails() {
    // Megabytes to bytes: a setting of 200 gives 200 << 20 = 209,715,200.
    const std::uint64_t bound = static_cast<std::uint64_t>(m_settings->PictureCacheMegabytes()) << 20;
    if (m_thumbnails) {
        m_thumbnails->Disk().SetMaxBytes(bound);
        return;
    }
    // Pictures come through the window's fetch, as the search's pages do.
    auto disk = std::make_shared<PictureCache>(CacheFolder() + "/pictures", bound);
    {
        // The loader reads the fetch through this shared holder under its mutex, so SetFetch can
        // swap it while pictures load.
        std::lock_guard lock(m_pictureFetch->mutex);
        m_pictureFetch->fetch = m_fetch;
    }
    m_thumbnails = new ThumbnailLoader(
        [shared = m_pictureFetch](std::string_view address, std::stop_token stop) {
            std::function<Bytes(std::string_view, std::stop_token)> fetch;
            {
                std::lock_guard lock(shared->mutex);
                fetch = shared->fetch;
            }
            // An empty fetch gives an empty picture instead of a call.
            return fetch ? fetch(address, stop) : Bytes();
        },
        std::move(disk), this);
    // Each finished picture repaints the model's thumbnail cells.
    connect(m_thumbnails, &ThumbnailLoader::PictureReady, Results(), &ResultModel::ThumbnailsChanged);
    Results()->SetThumbnails(m_thumbnails);
}

void MainWindow::rememberColumns() {
    // Shown columns are stored for the current kind, while the widths are shared by both kinds.
    const QList<bool> shown = m_list->ShownColumns();
    m_settings->SetShownColumns(m_listKind, shown);
    m_settings->SetThumbnails(shown[ResultModel::ThumbnailColumn]);
    m_settings->SetColumnWidths(m_list->ShownWidths());
    if (shown[ResultModel::ThumbnailColumn]) startThumbnails();
    applyResizeRule();
}

void MainWindow::ShowRunResults(const std::weak_ptr<SearchRun>& run) {
    const std::shared_ptr<SearchRun> shown = run.lock();
    if (!shown) return;
    Results()->SetSource(shown->SharedState());
    // Only a different run resets the list's start time and stored id; repeated calls for the same
    // run keep them.
    if (m_listRun.lock() != shown) {
        m_listRun = shown;
        // The current run uses its launch time; a run shown after it was replaced gets the present
        // time.
        m_listStarted = shown == m_run && !m_runLaunchedAt.empty()
                            ? m_runLaunchedAt
                            : QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
        m_listStoredRun.reset();
    }
    // The state's kind can differ from the last list's, so the columns are chosen again.
    applyColumnChoices(shown->State().Kind());
    fitNumberColumn();
    updateTotalsSoon();
    // Compared with the shop's last complete run before this one began.
    const std::string before = shown == m_run && !m_runLaunchedAt.empty()
                                   ? m_runLaunchedAt
                                   : QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    // The marks are recomputed on each call, from a fresh read of the history.
    markChanges(shown->SharedState(), before);
}

void MainWindow::ShowStoredResults(std::shared_ptr<const SearchState> rows) {
    // Null rows show as an empty Taobao list.
    const ShopKind kind = rows ? rows->Kind() : ShopKind::TaobaoShop;
    Results()->SetSource(std::move(rows));
    // No run is linked; because this call clears the stored id, OpenStoredRun sets it afterwards.
    m_listRun.reset();
    m_listStarted.clear();
    m_listStoredRun.reset();
    applyColumnChoices(kind);
    fitNumberColumn();
    updateTotalsSoon();
    // Stored rows get no change marks.
    m_changeNote->hide();
    m_changeNoteText.clear();
}

void MainWindow::markChanges(const std::shared_ptr<const SearchState>& rows, const std::string& before) {
    m_changeNote->hide();
    m_changeNoteText.clear();
    if (!m_historyFile || !rows) return;
    // Its own read of the history, closed on return; an unreadable history leaves the list
    // unmarked.
    HistoryRead read = OpenHistory(*m_historyFile);
    if (!read.store) return;
    std::shared_ptr<const ChangeBaseline> baseline = LoadBaseline(*read.store, rows->BaseAddress(), before);
    // The marks go on only while the list still shows these rows.
    if (!baseline || Results()->Source() != rows) return;
    Results()->SetBaseline(baseline);
    // The note gives the baseline's start in local time; the tooltip adds its run id.
    m_changeNoteText = QStringLiteral("对比 %1 的记录：绿底为新商品，括号内为变化")
                           .arg(LocalTimeShown(baseline->started.toStdString()));
    m_changeNote->setToolTip(
        m_changeNoteText +
        QStringLiteral("\n与这家店上一次完整分析（编号 %1）相比。列表中的数字本身不变，报告和导出也不变。")
            .arg(baseline->run));
    fitChangeNote();
    m_changeNote->show();
}

// The totals come first on the line under the list: when the note of what
// the marks mean does not fit beside them, it is shortened (whole in its
// tooltip) instead of covering them.
void MainWindow::fitChangeNote() {
    if (m_changeNoteText.isEmpty()) return;
    const QLayout* line = m_bottomLine->layout();
    const QMargins margins = line->contentsMargins();
    const QFontMetrics metrics = m_changeNote->fontMetrics();
    // The full text is set first so that sizeHint measures the label around it.
    m_changeNote->setText(m_changeNoteText);
    // What the label adds around its text, and the gaps between the line's labels.
    const int frame = m_changeNote->sizeHint().width() - metrics.horizontalAdvance(m_changeNoteText);
    // Say the line is 782 wide, with margins of 2 and 2, totals of 300, spacing of 6 and a frame
    // of 4: the room is 468. A shown saved link 200 wide takes 206 more, leaving 262.
    int room = m_bottomLine->width() - margins.left() - margins.right() - m_totals->sizeHint().width() -
               line->spacing() - frame;
    if (!m_savedLink->isHidden()) room -= m_savedLink->sizeHint().width() + line->spacing();
    // Room below 0 is taken as 0.
    m_changeNote->setText(metrics.elidedText(m_changeNoteText, Qt::ElideRight, std::max(room, 0)));
}

void MainWindow::SetHistoryFile(std::optional<std::string> file) {
    // nullopt turns the history off for later runs, change marks, stored runs and the analysis.
    m_historyFile = std::move(file);
}

std::string MainWindow::CurrentShop() const {
    if (const std::shared_ptr<const SearchState>& rows = Results()->Source()) return rows->BaseAddress();
    // Without rows on the list, the typed address counts only when DecideLaunch accepts it.
    const LaunchDecision typed = DecideLaunch(ShopAddress());
    return typed.accepted ? typed.baseAddress : std::string();
}

HistoryWindow* MainWindow::ShowHistory() {
    if (!m_history) {
        // Made once, with a callback that reads the current shop each time it is called; later
        // openings only reload.
        m_history = new HistoryWindow(
            m_historyFile.value_or(std::string()), [this] { return CurrentShop(); }, this);
        connect(m_history, &HistoryWindow::OpenRun, this, &MainWindow::OpenStoredRun);
    } else {
        m_history->Reload();
    }
    m_history->show();
    m_history->raise();
    return m_history;
}

bool MainWindow::OpenStoredRun(std::int64_t run) {
    if (!m_historyFile) return false;
    HistoryRead read = OpenHistory(*m_historyFile);
    QString problem = read.problem;
    // LoadRunRows may fill problem with the reason the rows cannot be read.
    std::shared_ptr<SearchState> rows = read.store ? LoadRunRows(*read.store, run, problem) : nullptr;
    if (!rows) {
        // With no reason given, the run is taken as missing from the history.
        SetStatus(ToGbk(problem.isEmpty() ? QStringLiteral("历史记录中没有这次分析") : problem));
        return false;
    }
    // Counted before the rows move into the list.
    const int count = rows->Results().RowCount();
    auto info = read.store->FindRun(run);
    ShowStoredResults(std::move(rows));
    // Set after ShowStoredResults, which clears it.
    m_listStoredRun = run;
    SetStatus(ToGbk(QStringLiteral("已打开历史记录：编号 %1，%2，%3 件")
                        .arg(run)
                        .arg(info ? LocalTimeShown(info->started) : QString())
                        .arg(count)));
    return true;
}

void MainWindow::RefreshRunResults(const std::weak_ptr<SearchRun>& run, int first, int last) {
    const std::shared_ptr<SearchRun> shown = run.lock();
    // Acts only while the list shows this run's state; rows first to last are repainted.
    if (!shown || Results()->Source() != shown->SharedState()) return;
    Results()->Refresh(first, last);
    fitNumberColumn();
}

void MainWindow::fitNumberColumn() {
    // 序号 shows its number whole however long the list grows.
    const int column = ColumnIndex(ResultColumn::Index);
    // A hidden number column is left alone.
    if (m_list->ColumnWidth(column) == 0) return;
    // The largest number is the row count: 1234 rows measure "1234", and an empty list measures
    // "1".
    const QString widest = QString::number(std::max(1, Results()->StoredRowCount()));
    const int needed = m_list->fontMetrics().horizontalAdvance(widest) + 14;
    // The column is only ever widened here.
    if (m_list->ColumnWidth(column) < needed) {
        m_list->SetColumnWidth(column, needed);
        applyResizeRule();
    }
}

void MainWindow::updateTotalsSoon() {
    // The first change starts the 250 ms wait; later ones within it add nothing.
    if (!m_totalsTimer->isActive()) m_totalsTimer->start();
}

void MainWindow::updateTotals() {
    const std::shared_ptr<const SearchState>& source = Results()->Source();
    const ResultSortModel* view = m_list->SortModel();
    std::vector<ItemNumbers> numbers;
    if (source) {
        const std::vector<ResultCells> rows = source->Results().CellRows();
        const bool filtering = view->Filtering();
        // While filtering, only the source rows the filter keeps are counted.
        const QList<int> kept = filtering ? view->SourceRows() : QList<int>();
        numbers.reserve(filtering ? static_cast<std::size_t>(kept.size()) : rows.size());
        if (filtering) {
            // Row numbers outside the stored cells are skipped.
            for (int row : kept)
                if (row >= 0 && static_cast<std::size_t>(row) < rows.size())
                    numbers.push_back(ParseItemNumbers(rows[static_cast<std::size_t>(row)]));
        } else {
            for (const ResultCells& row : rows)
                numbers.push_back(ParseItemNumbers(row));
        }
    }
    // The line says whether its totals cover only the filtered rows.
    m_totals->Show(ComputeTotals(numbers), view->Filtering());
    fitChangeNote();
}

void MainWindow::ShowProgress(const std::weak_ptr<SearchRun>& run, const RunProgress& progress) {
    // Progress from a replaced run, or after the controls are back, is dropped.
    if (!IsCurrentRun(run) || !IsSearching()) return;
    m_progress->Show(progress);
}

void MainWindow::RunAtWall(const std::weak_ptr<SearchRun>& run, const RunWall& wall) {
    const std::shared_ptr<SearchRun> walled = run.lock();
    // Only the current run's wall opens a window, replacing any earlier one; the new window shares
    // the session's cookies.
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
    if (m_run->StopRequested()) {
        UnlockSearch();
        // The kept count is named only when the list shows this run's rows.
        SetStatus(ToGbk(end.rows > 0 && Results()->Source() == m_run->SharedState()
                            ? QStringLiteral("已停止，列表保留已取得的 %1 件商品").arg(end.rows)
                            : QStringLiteral("已停止")));
    }
}

bool MainWindow::StopRun(std::chrono::milliseconds limit) {
    // With no run there is nothing to wait for; otherwise true when its workers ended within the
    // limit.
    if (!m_run) return true;
    m_run->Stop();
    return m_run->WaitForWorkers(limit);
}

bool MainWindow::askBeforeReplacing(const QString& path, int existingRows, int newRows) {
    QMessageBox box(QMessageBox::Question, desktop::MessageTitle(),
                    QStringLiteral("已有的报告“%1”有 %2 件商品，这次只有 %3 件。\n要用这次的报告替换它吗？")
                        .arg(QFileInfo(path).fileName())
                        .arg(existingRows)
                        .arg(newRows),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("ReplaceQuestion"));
    // No is the default, which keeps the fuller report.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::savePage() {
    // Only this button is locked: an export may read the list while a harvest
    // still writes it. The rows are the ones the list holds now, with their
    // run's shop, whatever the address box says by now.
    m_savePageButton->setEnabled(false);
    // A copy of the rows as they are now, so the harvest can go on writing the list.
    std::vector<ResultCells> rows = Results()->Rows();
    const std::shared_ptr<const SearchState> source = Results()->Source();
    // Without a source, the typed address names the shop.
    std::string shop = source ? source->BaseAddress() : ShopAddress();
    const std::string folder = m_settings->ReportFolder().toStdString();
    const bool open = m_settings->OpenFolderAfterSaving();
    // Weak, so the worker does not keep the rows alive; it is used to mark them saved for
    // askBeforeClosing.
    std::weak_ptr<const SearchState> written = source;
    // Assigning over an earlier worker asks it to stop and joins it first, as std::jthread does.
    m_saveWorker = std::jthread([target = m_target, rows = std::move(rows), shop = std::move(shop), folder,
                                 fetch = m_fetch, open, written](std::stop_token stop) {
        const int count = static_cast<int>(rows.size());
        std::error_code made;
        // The folder is made only when there are rows; a failure to make it does not throw.
        if (count > 0) std::filesystem::create_directories(folder, made);
        // A save that would put fewer rows in place of a fuller report of the
        // shop asks first; the question is the window's, the worker waits.
        const ReportPathCheck check = [&](const std::string& path) -> std::optional<std::string> {
            std::ifstream existing(path, std::ios::binary);
            // A missing file reads as empty.
            const std::string page((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
            const int before = CountReportRows(page);
            // The same number of rows or more needs no question: 80 over 80 goes ahead, while 80
            // over 120 asks.
            if (before <= count) return std::nullopt;
            auto answer = std::make_shared<std::promise<bool>>();
            std::future<bool> agreed = answer->get_future();
            target->Run([answer, path, before, count](MainWindow& w) {
                answer->set_value(w.askBeforeReplacing(fromUtf8(path), before, count));
            });
            // Checked every 50 ms so that a stop ends the wait; a stop is answered as a No.
            while (agreed.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                if (stop.stop_requested()) return std::string();
            if (agreed.get()) return std::nullopt;
            return std::string();
        };
        // The report's page fetches stop with the worker.
        const FetchFunction fetchPage = [&fetch, &stop](std::string_view address) { return fetch(address, stop); };
        const ReportOutcome outcome = ExportReport(rows, shop, folder, fetchPage, check);
        // The folder opens from the worker, before the window hears of the outcome.
        if (outcome.status == ReportOutcome::Status::Written && open) OpenWithShell(folder);
        // Sent back to the window through m_target, and dropped once the window has detached it.
        target->Run([outcome, count, written](MainWindow& w) {
            w.SetSavePageEnabled(true);
            if (outcome.status == ReportOutcome::Status::Written) {
                // Records for askBeforeClosing that these rows, this many of them, are saved.
                w.m_savedRows = written;
                w.m_savedRowCount = count;
                w.reportSaved(fromUtf8(outcome.path), count);
                return;
            }
            if (outcome.status == ReportOutcome::Status::Refused) {
                w.SetStatus(ToGbk(QStringLiteral("未保存：已有的报告保持不变")));
                // The empty path still tells a watch list waiting on this save to go on.
                emit w.ReportSaved({});
                return;
            }
            const std::string message = ReportOutcomeMessage(outcome);
            // An outcome with no message text ends without one.
            if (!message.empty()) w.ShowMessage(message);
            emit w.ReportSaved({});
        });
    });
}

void MainWindow::reportSaved(const QString& path, int rows) {
    const QFileInfo file(path);
    SetStatus(ToGbk(QStringLiteral("报告已保存：%1（%2 件）").arg(file.fileName()).arg(rows)));
    const QString folder = file.absolutePath();
    // The link's target is the folder and its shown text is the file path, both escaped for the
    // rich-text label.
    m_savedLink->setText(QStringLiteral("已保存到 <a href=\"%1\">%2</a>")
                             .arg(folder.toHtmlEscaped(), QDir::toNativeSeparators(path).toHtmlEscaped()));
    m_savedLink->setToolTip(QStringLiteral("点击打开所在文件夹"));
    // The link now shown narrows the room left for the change note.
    fitChangeNote();
    emit ReportSaved(path);
}

std::string MainWindow::ExportCsv(const std::string& path) const {
    const WriteResult written = ReplaceFile(path, RowsToCsv(Results()->Rows()));
    // An empty string means the file was written.
    return written.ok ? std::string() : WriteProblem(path, written.error);
}

std::string MainWindow::ExportXlsx(const std::string& path) const {
    const XlsxResult book = RowsToXlsx(Results()->Rows());
    // A book that cannot be built writes no file.
    if (!book.ok()) return QStringLiteral("未能生成 Excel 表格（%1）").arg(fromUtf8(book.error)).toStdString();
    const WriteResult written = ReplaceFile(path, book.bytes);
    return written.ok ? std::string() : WriteProblem(path, written.error);
}

void MainWindow::exportCsvAsked() {
    exportAsked(QStringLiteral("导出 CSV 表格"), QStringLiteral("商品列表.csv"), QStringLiteral("CSV 表格 (*.csv)"),
                [this](const std::string& path) { return ExportCsv(path); });
}

void MainWindow::exportXlsxAsked() {
    exportAsked(QStringLiteral("导出 Excel 表格"), QStringLiteral("商品列表.xlsx"),
                QStringLiteral("Excel 表格 (*.xlsx)"), [this](const std::string& path) { return ExportXlsx(path); });
}

void MainWindow::exportAsked(const QString& title, const QString& fileName, const QString& filter,
                             const std::function<std::string(const std::string&)>& write) {
    // Counts the stored rows, whatever the filter shows.
    const int count = Results()->StoredRowCount();
    if (count == 0) {
        ShowMessage(ToGbk(QStringLiteral("暂无数据可导出")));
        return;
    }
    const QString folder = m_settings->ReportFolder();
    // Made so that the dialog opens inside it.
    QDir().mkpath(folder);
    const QString path = QFileDialog::getSaveFileName(this, title, folder + QLatin1Char('/') + fileName, filter);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    const std::string error = write(path.toStdString());
    if (!error.empty()) {
        ShowMessage(ToGbk(QStringLiteral("未能导出：%1\n原因：%2").arg(path, fromUtf8(error))));
        return;
    }
    SetStatus(ToGbk(QStringLiteral("已导出 %1 件商品：%2").arg(count).arg(QFileInfo(path).fileName())));
}

std::string MainWindow::AnalysisPage(std::string* historyTrouble) const {
    const std::shared_ptr<const SearchState>& source = Results()->Source();
    ListRun about;
    std::vector<ResultRow> rows;
    if (source) {
        about.shopAddress = GbkToUtf8(source->BaseAddress());
        rows = source->Results().Rows();
    }
    // Rows with no known start take the present time.
    about.started =
        m_listStarted.empty() ? QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString() : m_listStarted;
    // Complete unless the list's run says otherwise below; stored rows take their record's status
    // in AnalyseList.
    about.status = std::string(RunStatusName(RunStatus::Complete));
    about.recordedAs = m_listStoredRun;
    about.fromHistory = m_listStoredRun.has_value();
    const std::shared_ptr<SearchRun> run = m_listRun.lock();
    // Only the run whose state the list shows describes it.
    if (run && source && run->SharedState() == source) {
        // A run that is still under way is described as partial.
        if (!run->Ended()) {
            about.status = std::string(RunStatusName(RunStatus::Partial));
            about.reason = "搜索尚未结束";
        } else if (const RunEnd end = run->Ending(); end.status != RunStatus::Complete) {
            about.status = std::string(RunStatusName(end.status));
            about.reason = GbkToUtf8(end.reason);
        }
        // The live run's record id; fromHistory stays false, so the status worked out here stands.
        if (const std::shared_ptr<RunRecorder> recorder = RecorderOf(*run)) about.recordedAs = recorder->RunId();
    }
    // The shop's earlier runs come from the history this window records into.
    std::unique_ptr<history::HistoryStore> store;
    // An unreadable history gives a null store, and the page is built without it.
    if (m_historyFile) store = OpenHistory(*m_historyFile).store;
    ListAnalysis analysis = AnalyseList(std::move(about), rows, store.get());
    if (historyTrouble) *historyTrouble = std::move(analysis.historyTrouble);
    return std::move(analysis.page);
}

AnalysisWindow* MainWindow::ShowAnalysis() {
    // With nothing on the list, a message is shown instead of a window, and null is returned.
    if (Results()->StoredRowCount() == 0) {
        ShowMessage(ToGbk(QStringLiteral("暂无数据可分析")));
        return nullptr;
    }
    std::string trouble;
    std::string page = AnalysisPage(&trouble);
    // History trouble shows in the status bar; the page still opens with this run's data.
    if (!trouble.empty()) ShowHistoryTrouble(QStringLiteral("分析图表只含这一次的数据：历史记录无法读取"));
    const std::shared_ptr<const SearchState>& source = Results()->Source();
    const QString shop = fromUtf8(GbkToUtf8(source ? source->BaseAddress() : std::string()));
    // The page's file name comes from the host of the shop address; an address with no host uses a
    // generic name.
    QString name = QUrl(shop).host();
    if (name.isEmpty()) name = QStringLiteral("店铺");
    // Made once, with the report folder set at that time.
    if (!m_analysis) m_analysis = new AnalysisWindow(m_settings->ReportFolder(), this);
    m_analysis->ShowPage(std::move(page), shop, name + QStringLiteral("-分析.html"));
    m_analysis->show();
    m_analysis->raise();
    return m_analysis;
}

void MainWindow::openSettings() {
    SettingsDialog dialog(*m_settings, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The settings are written only when the dialog is accepted.
    m_settings->Save();
    // A search already under way keeps the workers it began with.
    SetHarvestJobs(m_settings->Jobs());
    // Reapplied for the list's kind, which also updates the thumbnail cache bound when thumbnails
    // are shown.
    applyColumnChoices(m_listKind);
}

void MainWindow::OpenSelectedItem() {
    // The address column of the selected row; an empty cell opens nothing.
    const std::string address = Results()->Cell(m_list->CurrentSelection(), ColumnIndex(ResultColumn::Url));
    if (!address.empty()) OpenInBrowser(address);
}

void MainWindow::SetFetch(std::function<Bytes(std::string_view, std::stop_token)> fetch) {
    m_fetch = std::move(fetch);
    // From now on, new runs use this fetch instead of reading the session's own answers; runs
    // already made keep theirs.
    m_fetchGiven = true;
    std::lock_guard lock(m_pictureFetch->mutex);
    // The picture loader picks it up with its next picture.
    m_pictureFetch->fetch = m_fetch;
}

void MainWindow::SetClearBrowserCache(std::function<void(CacheMode)> clear) {
    m_clearBrowserCache = std::move(clear);
}

void MainWindow::SetBrowserFactory(std::function<BrowserPage*()> factory) {
    m_browserFactory = std::move(factory);
}

void MainWindow::SetHarvestJobs(int jobs) {
    // Out-of-range values are clamped: 0 becomes 1.
    m_jobs = std::clamp(jobs, 1, rongfan::HarvestJobs::Max);
}

void MainWindow::SetReportFolder(std::string folder, bool openAfterSaving) {
    // Only the settings' values change here; Save is not called.
    m_settings->SetReportFolder(fromUtf8(folder));
    m_settings->SetOpenFolderAfterSaving(openAfterSaving);
}

}  // namespace rongfan
