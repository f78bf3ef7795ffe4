#pragma once
// The program's own folder for the user's data.
#include <string>

namespace rongfan {

// "$XDG_DATA_HOME/rongfan", or "~/.local/share/rongfan" when the variable is
// unset, empty or not an absolute path. Only computed: nothing is created.
std::string DataFolder();

}  // namespace rongfan
