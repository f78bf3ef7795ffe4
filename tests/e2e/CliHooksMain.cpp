// rongfan-cli once more, with the switches the fault and wall runs need: a
// stall limit of seconds instead of a minute, read from
// RONGFAN_STALL_TIMEOUT_MS, and refusals waited out for milliseconds instead
// of minutes, from RONGFAN_REFUSAL_PAUSES_MS ("first,longest"). The program
// users get never reads them.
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
    if (const char* pauses = std::getenv("RONGFAN_REFUSAL_PAUSES_MS")) {
        const std::string text(pauses);
        context.refusalPauses.first = std::chrono::milliseconds(std::atoll(text.c_str()));
        context.refusalPauses.longest = std::chrono::milliseconds(std::atoll(text.substr(text.find(',') + 1).c_str()));
    }
    return rongfan::RunCli(std::vector<std::string>(argv + 1, argv + argc), context);
}
