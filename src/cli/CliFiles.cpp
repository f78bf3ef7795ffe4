/*
 * Sends a command's output either to the given stream, first ending the progress line so the two
 * do not mix, or to a file through ReplaceFile. Each failure is reported on `progress` and
 * returned as false.
 */
#include "cli/CliFiles.h"

#include "report/ReplaceFile.h"

namespace rongfan {

bool WriteCommandOutput(const std::string& file, const std::string& bytes, const char* what, CliProgress& progress,
                        std::FILE* out) {
    if (file == "-") {
        progress.Finish();
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
        if (!ok) progress.Message(std::string("cannot write the ") + what + " to standard output");
        return ok;
    }
    const WriteResult written = ReplaceFile(file, bytes);
    if (!written.ok) progress.Message(std::string("cannot write the ") + what + " file " + file + ": " + written.error);
    return written.ok;
}

}  // namespace rongfan
