#pragma once
// Where the history lives unless the user names another file.
#include <string>

namespace rongfan::history {

// "$XDG_DATA_HOME/rongfan/history.sqlite3", or under "~/.local/share" when the
// variable is unset, empty or not an absolute path. Only computed: the folders
// are made when the store is first opened.
std::string DefaultHistoryPath();

}  // namespace rongfan::history
