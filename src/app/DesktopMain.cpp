#include "app/DesktopMain.h"

#include <QApplication>
#include <QIcon>
#include <QWebEngineProfile>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "app/DesktopServices.h"
#include "app/MainWindow.h"
#include "app/Translations.h"
#include "host/Host.h"
#include "host/HttpSession.h"

namespace rongfan {

int RunDesktop(int argc, char** argv, const std::function<void(MainWindow&)>& afterShow) {
    KeepHeapForPages();
    InitHttp();
    // WebEngine shares its GL context with the widgets; this must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rongfan"));
    InstallChineseTranslations(app);
    // The installed desktop entry (rongfan.desktop) and its icon stand for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("rongfan"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("rongfan")));
    // The search chain keeps running while only the login window is open, and
    // closing the main window ends everything.
    QApplication::setQuitOnLastWindowClosed(false);

    ApplyProxyFromEnvironment();
    InstallDesktopHooks();
    // One login for the browser and every fetch, for the program's whole life.
    auto session = std::make_shared<HttpSession>();
    CookieBridge cookies(QWebEngineProfile::defaultProfile()->cookieStore(), session->Cookies());

    MainWindow window(session);
    QObject::connect(&window, &MainWindow::Closed, &app, &QCoreApplication::quit);
    window.show();
    if (afterShow) afterShow(window);
    const int code = QApplication::exec();
    // Closing the window stopped the run. A worker that is still held up past
    // the wait (nothing we know of does that) must not keep the program alive:
    // the process ends without waiting for it.
    if (!window.StopRun(MainWindow::StopWait)) {
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }
    return code;
}

}  // namespace rongfan
