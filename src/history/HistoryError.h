#pragma once
// What went wrong with the history file, in words a user can act on. The
// library never throws out of its API: every call answers with a result that
// is either its value or one of these.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace rongfan::history {

enum class HistoryErrorKind {
    None,
    NotADatabase,   // the file exists but is not SQLite at all
    Corrupt,        // SQLite, with damaged pages
    Locked,         // another program held it longer than the busy time-out
    ReadOnly,       // the file or its folder cannot be written
    DiskFull,       // the disk (or the file's size limit) is full
    NewerVersion,   // written by a newer version of the program; left untouched
    CannotOpen,     // the file or its folder cannot be made or opened
    NoSuchRun,      // the run asked for is not in the file
    WrongRunState,  // the run exists but cannot take this step (e.g. writing to a finished run)
    Failed,         // anything else SQLite or the system refused
};

struct HistoryError {
    HistoryErrorKind kind = HistoryErrorKind::None;
    std::string english;  // what is wrong and what to do, one or two sentences
    std::string chinese;  // the same for the window, which speaks Chinese
    std::string detail;   // SQLite's or the system's own words, for logs; may be empty

    bool ok() const { return kind == HistoryErrorKind::None; }
};

// The error for `kind` about the file at `path` (UTF-8). `detail` is kept
// beside the sentences; for NoSuchRun and WrongRunState it names the run.
HistoryError MakeHistoryError(HistoryErrorKind kind, std::string_view path, std::string detail = {});

// The error for a failed SQLite call: `code` is SQLite's (extended) result code.
HistoryError HistoryErrorFromSqlite(int code, std::string_view path, std::string detail);

// Either a value or the error that prevented it.
template <class T> class HistoryResult {
public:
    HistoryResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    HistoryResult(HistoryError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only when !ok().
    const HistoryError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, HistoryError> m_state;
};

// The answer of a call that has no value beyond success.
using HistoryStatus = HistoryResult<std::monostate>;
inline HistoryStatus HistoryOk() {
    return HistoryStatus(std::monostate{});
}

}  // namespace rongfan::history
