// GoogleTest inside a QApplication, without a display: the offscreen platform,
// and Chromium without its sandbox (the tests may run as root). The windows
// keep settings, pictures, reports and history in the user's folders: here
// those are a throwaway home, so no test writes into the real one.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "host/HttpFetch.h"

namespace {

std::string g_home;

void makeThrowawayHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rongfan-app-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    g_home = pattern;
    ::setenv("HOME", g_home.c_str(), 1);
    const std::pair<const char*, const char*> folders[] = {{"XDG_DATA_HOME", "/data"},
                                                           {"XDG_CONFIG_HOME", "/config"},
                                                           {"XDG_CACHE_HOME", "/cache"},
                                                           {"XDG_DOCUMENTS_DIR", "/Documents"}};
    for (const auto& [name, folder] : folders) ::setenv(name, (g_home + folder).c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_home, ignored);
    });
}

}  // namespace

int main(int argc, char** argv) {
    makeThrowawayHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) qputenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false");
    ::testing::InitGoogleTest(&argc, argv);
    rongfan::InitHttp();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
