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
    rongfan::CliStreams streams;
    streams.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    streams.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    return rongfan::RunCli(std::vector<std::string>(argv + 1, argv + argc), streams);
}
