/*
 * Turns an error kind, the history file's path and a detail into a HistoryError carrying an
 * English and a Chinese sentence the user can act on. HistoryErrorFromSqlite maps SQLite's result
 * code onto a kind, mostly by its primary code, and checks the file's folder where SQLite's code
 * cannot tell a read-only folder from a missing one; MakeHistoryError then has Describe build both
 * sentences.
 */
#include "history/HistoryError.h"

#include <cerrno>
#include <filesystem>
#include <sqlite3.h>
#include <unistd.h>

namespace rongfan::history {
namespace {

// The two wordings of one error, built together so they describe the same case.
struct Sentences {
    std::string english;
    std::string chinese;
};

Sentences Describe(HistoryErrorKind kind, const std::string& path, const std::string& detail) {
    // The path is quoted in every sentence so it reads as one piece even with spaces in it.
    const std::string file = "\"" + path + "\"";
    switch (kind) {
    case HistoryErrorKind::None:
        // None yields two empty sentences.
        return {};
    case HistoryErrorKind::NotADatabase:
        return {"The history file " + file +
                    " is not an SQLite database. Move it elsewhere or choose another file; a new history is "
                    "then started.",
                "历史记录文件 " + file + " 不是 SQLite 数据库。请把它移到别处或改用其他文件，程序会新建历史记录。"};
    case HistoryErrorKind::Corrupt:
        return {"The history file " + file +
                    " is damaged. Keep a copy, then move it elsewhere so a new history is started, or try to "
                    "rescue it with: sqlite3 " +
                    file + " .recover",
                "历史记录文件 " + file + " 已损坏。请先备份，再把它移到别处让程序新建历史记录，或用 sqlite3 " + file +
                    " .recover 尝试恢复。"};
    case HistoryErrorKind::Locked:
        return {"The history file " + file +
                    " is in use by another program and stayed busy too long. Wait for the other search to finish "
                    "or close it, then try again.",
                "历史记录文件 " + file + " 正被其他程序占用，等待超时。请等其他搜索结束或关闭它后再试。"};
    case HistoryErrorKind::ReadOnly:
        return {"The history file " + file +
                    " cannot be written: the file or its folder is read-only. Make them writable or choose another "
                    "file.",
                "无法写入历史记录文件 " + file + "：文件或所在文件夹是只读的。请设为可写，或改用其他文件。"};
    case HistoryErrorKind::DiskFull:
        return {"The disk holding the history file " + file +
                    " is full, so history stops recording. Free some space and search again.",
                "历史记录文件 " + file + " 所在的磁盘已满，历史记录已停止。请腾出空间后重新搜索。"};
    case HistoryErrorKind::NewerVersion:
        return {"The history file " + file +
                    " was written by a newer version of rongfan and has been left unchanged. Update the program "
                    "to use it, or choose another file.",
                "历史记录文件 " + file + " 由更新版本的榕帆写入，未做任何改动。请升级程序后再使用，或改用其他文件。"};
    case HistoryErrorKind::CannotOpen:
        return {"The history file " + file +
                    " cannot be opened or created. Check that its folder exists and is yours, or choose another "
                    "file.",
                "无法打开或创建历史记录文件 " + file + "。请检查所在文件夹是否存在并可访问，或改用其他文件。"};
    // Here detail is taken as the run number and placed in both sentences.
    case HistoryErrorKind::NoSuchRun:
        return {"The history file " + file + " holds no run " + detail + ".",
                "历史记录文件 " + file + " 中没有第 " + detail + " 次运行。"};
    case HistoryErrorKind::WrongRunState:
        return {"Run " + detail + " in the history file " + file + " cannot take this step in its present state.",
                "历史记录文件 " + file + " 中的第 " + detail + " 次运行当前状态不允许此操作。"};
    // Failed leaves the switch for the shared fallback below, which any value outside the listed
    // kinds also reaches.
    case HistoryErrorKind::Failed:
        break;
    }
    // The fallback puts detail in parentheses inside both sentences.
    return {"Reading or writing the history file " + file + " failed (" + detail +
                "). Try again; if it keeps failing, move the file elsewhere so a new history is started.",
            "读写历史记录文件 " + file + " 失败（" + detail +
                "）。请重试；若一直失败，请把它移到别处让程序新建历史记录。"};
}

// SQLite says "unable to open" both for a folder it may not write and for one
// that is missing; the user needs to know which.
bool FolderIsReadOnly(std::string_view path) {
    std::error_code ignored;
    // A relative path is made absolute first so its parent folder can be found; an error gives an
    // empty path, which counts as not read-only.
    std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(path), ignored).parent_path();
    if (folder.empty() || !std::filesystem::is_directory(folder, ignored)) return false;
    // Only a denied write permission, as errno reports after access fails, counts as read-only;
    // any other failure returns false.
    return ::access(folder.c_str(), W_OK) != 0 && errno == EACCES;
}

}  // namespace

HistoryError MakeHistoryError(HistoryErrorKind kind, std::string_view path, std::string detail) {
    Sentences sentences = Describe(kind, std::string(path), detail);
    return HistoryError{kind, std::move(sentences.english), std::move(sentences.chinese), std::move(detail)};
}

HistoryError HistoryErrorFromSqlite(int code, std::string_view path, std::string detail) {
    // Masking with 0xff reduces an extended result code to its primary code, so the cases below
    // match every variant of each.
    switch (code & 0xff) {
    case SQLITE_NOTADB:
        return MakeHistoryError(HistoryErrorKind::NotADatabase, path, std::move(detail));
    case SQLITE_CORRUPT:
        return MakeHistoryError(HistoryErrorKind::Corrupt, path, std::move(detail));
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return MakeHistoryError(HistoryErrorKind::Locked, path, std::move(detail));
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return MakeHistoryError(HistoryErrorKind::ReadOnly, path, std::move(detail));
    case SQLITE_FULL:
        return MakeHistoryError(HistoryErrorKind::DiskFull, path, std::move(detail));
    case SQLITE_CANTOPEN:
        // A cannot-open error becomes ReadOnly when the parent folder exists but is not writable,
        // otherwise CannotOpen.
        return MakeHistoryError(FolderIsReadOnly(path) ? HistoryErrorKind::ReadOnly : HistoryErrorKind::CannotOpen,
                                path, std::move(detail));
    default:
        break;
    }
    // The full extended code is compared here, so only a shared-memory open failure gets the
    // folder check; other I/O errors become Failed.
    if (code == SQLITE_IOERR_SHMOPEN && FolderIsReadOnly(path))
        return MakeHistoryError(HistoryErrorKind::ReadOnly, path, std::move(detail));
    return MakeHistoryError(HistoryErrorKind::Failed, path, std::move(detail));
}

}  // namespace rongfan::history
