#pragma once
// The user's own folders as the freedesktop conventions name them: where the
// desktop program keeps its settings and its picture cache, and the documents
// folder its reports go to unless the user chose another.
#include <string>

namespace rongfan {

// "$XDG_CONFIG_HOME/rongfan", or "~/.config/rongfan" when the variable is
// unset, empty or not an absolute path.
std::string ConfigFolder();
// "$XDG_CACHE_HOME/rongfan", or "~/.cache/rongfan" likewise.
std::string CacheFolder();

// The user's documents folder: XDG_DOCUMENTS_DIR from the environment, else
// the XDG_DOCUMENTS_DIR line of "$XDG_CONFIG_HOME/user-dirs.dirs" (the file
// xdg-user-dirs keeps), else "~/Documents". "$HOME" at the start of a value
// stands for the home folder.
std::string DocumentsFolder();

// Where "保存页面" writes unless the settings say otherwise: "榕帆" in the
// documents folder.
std::string DefaultReportFolder();

}  // namespace rongfan
