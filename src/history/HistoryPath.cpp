/*
 * Appends the history file name to the program's data folder.
 */
#include "history/HistoryPath.h"

#include "host/DataFolder.h"

namespace rongfan::history {

std::string DefaultHistoryPath() {
    return DataFolder() + "/history.sqlite3";
}

}  // namespace rongfan::history
