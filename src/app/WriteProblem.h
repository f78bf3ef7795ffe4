#pragma once
// Why a file the user chose could not be written, said as the user would say it.
#include <string>

namespace rongfan {

// `detail` is the system's own account (UTF-8); the text names the common
// causes in Chinese (a missing folder, no permission, a folder in place of the
// file) and keeps the detail beside them for the rest.
std::string WriteProblem(const std::string& path, const std::string& detail);

}  // namespace rongfan
