#include "history/HistoryPath.h"

#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace rongfan::history {
namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// The environment is read, never written, by this program's threads.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe)
    if (IsAbsolute(home)) return home;
    // A program started without HOME (from a service manager) still belongs to a user.
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        IsAbsolute(found->pw_dir))
        return found->pw_dir;
    return "/";
}

}  // namespace

std::string DefaultHistoryPath() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");  // NOLINT(concurrency-mt-unsafe)
    std::string base = IsAbsolute(dataHome) ? std::string(dataHome) : HomeFolder() + "/.local/share";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/") base.clear();
    return base + "/rongfan/history.sqlite3";
}

}  // namespace rongfan::history
