// rongfan-cli once more, with the one switch the fault runs need: a stall limit
// of seconds instead of a minute, read from RONGFAN_STALL_TIMEOUT_MS. The
// program users get never reads it.
#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/Command.h"
#include "host/Host.h"

int main(int argc, char** argv) {
    rongfan::KeepHeapForPages();
    rongfan::InitHttp();
    rongfan::CliContext context;
    context.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    context.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    if (const char* stall = std::getenv("RONGFAN_STALL_TIMEOUT_MS"))
        context.fetchSettings.stallTimeout = std::chrono::milliseconds(std::atoll(stall));
    return rongfan::RunCli(std::vector<std::string>(argv + 1, argv + argc), context);
}
