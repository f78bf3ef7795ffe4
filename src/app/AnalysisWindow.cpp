/*
 * Shows one report page in a window with an embedded browser and saves it unchanged. ShowPage
 * keeps the UTF-8 text in m_page and hands it to the view inline when its percent-encoded form is
 * below InlinePageLimit. A larger page is written to analysis.html in a temporary folder, and the
 * view loads that file. saveAsked asks for a path, SaveTo writes m_page there, and Saved is
 * emitted only after a write that worked.
 */
#include "app/AnalysisWindow.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/DesktopTexts.h"
#include "app/WriteProblem.h"
#include "host/Host.h"
#include "report/ReplaceFile.h"

namespace rongfan {
namespace {

// setHtml hands the page over as a percent-encoded data address, which
// Chromium takes up to 2 MB; a larger page is read from a file instead.
constexpr qsizetype InlinePageLimit = 2 * 1024 * 1024 - 1024;

// The page is ours and shows only itself: a link clicked in it (an item of
// the charts or the list) opens in the user's own browser.
class AnalysisPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Only link clicks are diverted; the inline page and the file that ShowPage loads still go
    // through the base class. Returning false keeps the view on the report.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (type == NavigationTypeLinkClicked) {
            OpenInBrowser(url.toString(QUrl::FullyEncoded).toStdString());
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
};

}  // namespace

AnalysisWindow::AnalysisWindow(QString folder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_folder(std::move(folder)) {
    setObjectName(QStringLiteral("AnalysisWindow"));
    setWindowTitle(QStringLiteral("分析图表"));
    m_about = new QLabel(this);
    m_about->setObjectName(QStringLiteral("AnalysisShop"));
    m_about->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_save = new QPushButton(QStringLiteral("保存…"), this);
    m_save->setObjectName(QStringLiteral("SaveAnalysisButton"));
    m_save->setToolTip(QStringLiteral("把这一页保存为 HTML 文件，不联网也能打开和打印"));
    connect(m_save, &QPushButton::clicked, this, &AnalysisWindow::saveAsked);
    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("AnalysisView"));
    m_view->setPage(new AnalysisPage(m_view));

    auto* top = new QHBoxLayout;
    top->addWidget(m_about, 1);
    top->addWidget(m_save);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);
    resize(1000, 760);
}

AnalysisWindow::~AnalysisWindow() = default;

void AnalysisWindow::ShowPage(std::string page, const QString& shop, const QString& fileName) {
    m_page = std::move(page);
    m_fileName = fileName;
    setWindowTitle(QStringLiteral("分析图表 - %1").arg(shop));
    m_about->setText(shop);
    const QByteArray bytes(m_page.data(), static_cast<qsizetype>(m_page.size()));
    // The limit is measured on the encoded form because each non-ASCII byte triples: a Chinese
    // character is 3 UTF-8 bytes but 9 encoded characters, so about 233,000 such characters
    // already go the file route.
    if (bytes.toPercentEncoding().size() < InlinePageLimit) {
        // Drops the temporary folder of an earlier large page, which removes its file with it.
        m_large.reset();
        m_view->setHtml(QString::fromUtf8(bytes), QUrl(QStringLiteral("about:blank")));
        return;
    }
    m_large = std::make_unique<QTemporaryDir>();
    const QString file = m_large->filePath(QStringLiteral("analysis.html"));
    // When no folder or file could be made, a short notice is shown instead; m_page still holds
    // the page, so "保存…" works.
    if (!m_large->isValid() || !ReplaceFile(file.toStdString(), m_page).ok) {
        m_view->setHtml(QStringLiteral("<p>页面太大，无法在窗口中显示；请用“保存…”保存后用浏览器打开。</p>"));
        return;
    }
    // m_large must outlive this load. It stays until the next ShowPage or until the window goes.
    m_view->load(QUrl::fromLocalFile(file));
}

std::string AnalysisWindow::SaveTo(const std::string& path) const {
    const WriteResult written = ReplaceFile(path, m_page);
    // An empty text means the write worked.
    return written.ok ? std::string() : WriteProblem(path, written.error);
}

void AnalysisWindow::saveAsked() {
    QDir().mkpath(m_folder);
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("保存分析页面"), m_folder + QLatin1Char('/') + m_fileName,
                                     QStringLiteral("网页 (*.html)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    const std::string error = SaveTo(path.toStdString());
    if (!error.empty()) {
        QMessageBox box(QMessageBox::Warning, desktop::MessageTitle(),
                        QStringLiteral("未能保存：%1\n原因：%2").arg(path, QString::fromStdString(error)),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("MessageBox"));
        box.exec();
        return;
    }
    emit Saved(path);
}

}  // namespace rongfan
