#include "report/ReplaceFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace rongfan {
namespace {

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int MaxLinkHops = 40;

WriteResult failure(int error, std::string_view what) {
    return WriteResult{false, std::string(what) + ": " + std::generic_category().message(error)};
}

// Retries after signals and short writes.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a chain of symbolic links at `path` ends in: the file to replace
// (it may not exist yet). `heldOpen` when the chain passes through /proc, as
// /dev/stdout and /dev/fd/N do: such a link names a file some program holds
// open (its text may be "pipe:[…]" or a deleted name), never a place to
// create one. False with errno set for a loop or an unreadable link.
bool followLinks(const std::string& path, std::string& target, bool& heldOpen) {
    target = path;
    heldOpen = false;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
        if (!S_ISLNK(info.st_mode)) return true;
        // A relative link counts from the folder it really stands in.
        std::string folder = folderOf(target);
        if (char* real = ::realpath(folder.c_str(), nullptr)) {
            folder = real;
            std::free(real);
        }
        const std::string location = (folder == "/" ? "" : folder) + "/" + nameOf(target);
        if (location.rfind("/proc/", 0) == 0) {
            heldOpen = true;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(location.c_str(), link, sizeof link);
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) == sizeof link) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string next(link, static_cast<std::size_t>(n));
        target = next.front() == '/' ? next : (folder == "/" ? "" : folder) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

// A device, a FIFO, a terminal or a file another program holds open takes the
// bytes as they are: renaming a file over it would put a plain file where the
// node was (for root, where the system's own node was), or write where nobody
// looks. A file held open is appended to, as a shell's ">>" and ">" expect.
WriteResult writeInPlace(const std::string& path, std::string_view bytes, bool append) {
    // Without a reader a FIFO would hold the open for ever; O_NONBLOCK makes that an error instead.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0));
    if (fd < 0) {
        if (errno == ENXIO) return WriteResult{false, "cannot write " + path + ": no program reads from it"};
        return failure(errno, "cannot open " + path);
    }
    // A node swapped for a plain file since it was looked at is not written half over.
    struct stat info {};
    if (!append && (::fstat(fd, &info) != 0 || S_ISREG(info.st_mode))) {
        ::close(fd);
        return WriteResult{false, "cannot write " + path + ": it changed while it was opened"};
    }
    // Once open, writes wait for a slow reader as they would in a shell.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!writeAll(fd, bytes)) {
        const int error = errno;
        ::close(fd);
        return failure(error, "cannot write " + path);
    }
    if (::close(fd) != 0) return failure(errno, "cannot write " + path);
    return WriteResult{true, {}};
}

// Writes a new file beside `path` and renames it over `path`.
WriteResult replaceRegular(const std::string& path, std::string_view bytes, const struct stat* existing) {
    const std::string folder = folderOf(path);
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    // A hidden name in the same folder, so the rename stays on one file system.
    // O_EXCL keeps two writers (or a planted link) from sharing it.
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "/." + name + "." + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1)) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return failure(errno, "cannot create a file in " + folder);
    }
    if (fd < 0) return failure(EEXIST, "cannot create a file in " + folder);
    // The replacement keeps who may read the file it replaces.
    if (existing != nullptr) (void)::fchmod(fd, existing->st_mode & 07777);

    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return failure(error, "cannot write " + temporary);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure(error, "cannot write " + temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure(error, "cannot replace " + path);
    }
    return WriteResult{true, {}};
}

}  // namespace

std::optional<std::string> ReplacedFileKey(const std::string& path) {
    if (path.empty()) return std::nullopt;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return std::nullopt;
    std::string target;
    bool heldOpen = false;
    if (!followLinks(path, target, heldOpen)) return path;
    if (heldOpen) return std::nullopt;
    // The name the rename replaces, in the folder it really stands in.
    std::string folder = folderOf(target);
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        folder = real;
        std::free(real);
    }
    return (folder == "/" ? "" : folder) + "/" + nameOf(target);
}

WriteResult ReplaceFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) return WriteResult{false, "empty file name"};
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return failure(EISDIR, "cannot replace " + path);
    if (exists && !S_ISREG(info.st_mode)) return writeInPlace(path, bytes, false);
    // A link stays a link: the file it leads to is the one replaced.
    std::string target;
    bool heldOpen = false;
    if (!followLinks(path, target, heldOpen)) return failure(errno, "cannot follow the links of " + path);
    if (heldOpen) return writeInPlace(path, bytes, true);
    return replaceRegular(target, bytes, exists ? &info : nullptr);
}

}  // namespace rongfan
