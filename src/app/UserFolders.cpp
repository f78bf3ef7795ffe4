#include "app/UserFolders.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace rongfan {
namespace {

std::string environmentPath(const char* name) {
    const char* value = std::getenv(name);
    // The conventions ignore a relative path: it would depend on where the program started.
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home && home[0] != '\0' ? std::string(home) : std::string("/tmp");
}

std::string baseFolder(const char* variable, const char* fallback) {
    std::string base = environmentPath(variable);
    return base.empty() ? homeFolder() + "/" + fallback : base;
}

// A value of user-dirs.dirs: a quoted path, absolute or "$HOME/..."; nothing
// for any other form (the file's own rule).
std::string userDirsValue(std::string_view value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
    value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) {
        const std::string_view rest = value.substr(5);
        if (!rest.empty() && rest.front() != '/') return {};
        return homeFolder() + std::string(rest);
    }
    return value.starts_with('/') ? std::string(value) : std::string();
}

}  // namespace

std::string ConfigFolder() {
    return baseFolder("XDG_CONFIG_HOME", ".config") + "/rongfan";
}

std::string CacheFolder() {
    return baseFolder("XDG_CACHE_HOME", ".cache") + "/rongfan";
}

std::string DocumentsFolder() {
    if (std::string given = environmentPath("XDG_DOCUMENTS_DIR"); !given.empty()) return given;
    std::ifstream dirs(baseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string found;
    for (std::string line; std::getline(dirs, line);) {
        std::string_view text(line);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
        if (!text.starts_with(key)) continue;
        // The last line that names it wins, as when the file is sourced by a shell.
        if (std::string value = userDirsValue(text.substr(key.size())); !value.empty()) found = std::move(value);
    }
    return found.empty() ? homeFolder() + "/Documents" : found;
}

std::string DefaultReportFolder() {
    return DocumentsFolder() + "/榕帆";
}

}  // namespace rongfan
