// rongfan-cli: the analysis of a shop without a window, and the commands over
// its history.
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/Command.h"
#include "host/Host.h"
#include "host/HttpFetch.h"

int main(int argc, char** argv) {
    rongfan::KeepHeapForPages();
    rongfan::InitHttp();
    rongfan::CliContext context;
    context.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    context.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    return rongfan::RunCli(std::vector<std::string>(argv + 1, argv + argc), context);
}
