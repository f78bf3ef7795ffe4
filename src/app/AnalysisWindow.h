#pragma once
// The analysis page of the list's rows in a window of its own: the page our
// report code draws (the totals, the charts as inline SVG, what the history
// knows of the shop) shown by the embedded browser, and saved as the very
// HTML file it is.
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QTemporaryDir;
class QWebEngineView;

namespace rongfan {

class AnalysisWindow : public QWidget {
    Q_OBJECT
public:
    // `folder` is where "保存…" offers to write at first.
    explicit AnalysisWindow(QString folder, QWidget* parent = nullptr);
    ~AnalysisWindow() override;

    // Shows `page` (UTF-8 HTML) about `shop`; "保存…" offers `fileName`.
    void ShowPage(std::string page, const QString& shop, const QString& fileName);
    const std::string& Page() const { return m_page; }
    QWebEngineView* View() const { return m_view; }
    QPushButton* SaveButton() const { return m_save; }

    // Writes the page as shown to `path`: an empty text, or why it could not
    // (UTF-8, in Chinese).
    std::string SaveTo(const std::string& path) const;

signals:
    // "保存…" wrote the page to `path`.
    void Saved(const QString& path);

private:
    void saveAsked();

    QString m_folder;
    QString m_fileName;
    std::string m_page;
    QLabel* m_about = nullptr;
    QPushButton* m_save = nullptr;
    QWebEngineView* m_view = nullptr;
    std::unique_ptr<QTemporaryDir> m_large;  // holds a page too large to hand over inline
};

}  // namespace rongfan
