#include "host/DataFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace rongfan {
namespace {

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// The environment is read, never written, by this program's threads.
std::string homeFolder() {
    const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe)
    if (isAbsolute(home)) return home;
    // A program started without HOME (from a service manager) still belongs to a user.
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        isAbsolute(found->pw_dir))
        return found->pw_dir;
    return "/";
}

}  // namespace

std::string DataFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");  // NOLINT(concurrency-mt-unsafe)
    std::string base = isAbsolute(dataHome) ? std::string(dataHome) : homeFolder() + "/.local/share";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/") base.clear();
    return base + "/rongfan";
}

}  // namespace rongfan
