#pragma once
// Helpers the desktop tests share: a browser that answers from the test, a
// recorder for the addresses the program opens, a catcher for message boxes,
// and GBK literals.
#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/BrowserPage.h"
#include "app/MainWindow.h"
#include "app/ResultModel.h"
#include "search/SearchState.h"
#include "text/Gbk.h"

// Readable QStrings in GoogleTest's messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace rongfan::testing {

inline std::string Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

// Rows shown on the window's list as if a run of the shop at `shop` had
// harvested them (cells in UTF-8, missing ones empty). The state is the run's:
// keep it to add rows or cells later, then Refresh the list's model.
inline std::shared_ptr<SearchState> ShowRows(MainWindow& window, const std::string& shop,
                                             const std::vector<std::vector<std::string>>& rows) {
    auto state = std::make_shared<SearchState>();
    state->SetBaseAddress(shop);
    for (const auto& cells : rows) {
        const int row = state->Results().AppendRow(cells.empty() ? std::string() : Utf8ToGbk(cells[0]), {});
        for (std::size_t c = 1; c < cells.size(); ++c)
            state->Results().SetCell(row, static_cast<int>(c), Utf8ToGbk(cells[c]));
    }
    window.Results()->SetSource(state);
    return state;
}

// A fetch that answers nothing, for windows that must not reach the network.
inline Bytes NoAnswer(std::string_view, std::stop_token) { return {}; }

// A browser whose document, completion events and answer times the test decides.
class FakeBrowserPage : public BrowserPage {
public:
    QWidget* View() override { return m_view; }
    void Navigate(const QString& address) override { navigations.push_back(address); }
    void ReadDocument(std::function<void(const Document&)> done) override {
        ++reads;
        if (answerAtOnce)
            done(Document{parsed, document});
        else
            pending.push_back(std::move(done));
    }
    void Complete() { emit Completed(); }
    // Answers every read still waiting, with the current document.
    void AnswerPending() {
        auto waiting = std::move(pending);
        pending.clear();
        for (auto& done : waiting) done(Document{parsed, document});
    }

    QString document;
    bool parsed = true;  // false: the browser is still parsing the markup
    bool answerAtOnce = true;
    int reads = 0;
    std::vector<QString> navigations;
    std::vector<std::function<void(const Document&)>> pending;

private:
    QWidget* m_view = new QWidget;
};

// Every address QDesktopServices is asked to open with http or https.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~OpenedUrls() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    std::vector<QString> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url.toString(QUrl::FullyEncoded)); }
};

// Answers every message box that opens while it lives and keeps what it showed:
// with `answer` when the box has that button, else with OK, else it is dismissed.
class MessageCatcher {
public:
    struct Shown {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QString objectName;
        QStringList buttonTexts;
    };
    explicit MessageCatcher(QMessageBox::StandardButton choice = QMessageBox::Ok) : answer(choice) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            QStringList texts;
            for (QAbstractButton* button : box->buttons()) texts.push_back(button->text());
            shown.push_back(
                {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->objectName(), texts});
            if (QAbstractButton* chosen = box->button(this->answer))
                chosen->click();
            else if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        m_timer.start();
    }
    QMessageBox::StandardButton answer;
    std::vector<Shown> shown;

private:
    QTimer m_timer;
};

}  // namespace rongfan::testing
