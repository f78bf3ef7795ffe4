#pragma once
// Writing a command's table: to standard output ("-") or to a file replaced
// whole, with a message on failure.
#include <cstdio>
#include <string>

#include "cli/CliProgress.h"

namespace rongfan {

// Writes `bytes` to `file` ("-": `out`); false, after a message naming `what`, when it fails.
bool WriteCommandOutput(const std::string& file, const std::string& bytes, const char* what, CliProgress& progress,
                        std::FILE* out);

}  // namespace rongfan
