#pragma once
// Writing a file so that a failure leaves the older file of that name intact.
#include <optional>
#include <string>
#include <string_view>

#include "host/Host.h"

namespace rongfan {

// Writes `bytes` to a new file beside `path` and renames it over `path`. On any
// failure the temporary file is removed, `path` is untouched and the result
// names the reason (UTF-8).
// A symbolic link is followed: the file it leads to is replaced (or created)
// and the link stays. A path that is neither a file nor a folder (a device, a
// FIFO, a terminal) is written in place; a FIFO that no program reads from is
// an error, not a wait. A link through /proc (/dev/stdout, /dev/fd/N) names a
// file a program holds open: the bytes are appended to it in place.
WriteResult ReplaceFile(const std::string& path, std::string_view bytes);

// The file ReplaceFile(path) replaces or creates, as a key that two paths share
// exactly when a write to one would replace what was written to the other
// (links followed, "." and ".." and linked folders resolved). Nothing for a
// path written in place (a device, a FIFO, a file held open), which replaces nothing.
std::optional<std::string> ReplacedFileKey(const std::string& path);

}  // namespace rongfan
