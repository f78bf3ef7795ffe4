// rongfan-cli once more, with the switches the end-to-end runs and the
// benchmarks need: a stall limit of seconds instead of a minute
// (RONGFAN_STALL_TIMEOUT_MS), refusals waited out for milliseconds instead of
// minutes (RONGFAN_REFUSAL_PAUSES_MS, "first,longest"), a new connection for
// every request as before connections were kept (RONGFAN_FRESH_CONNECTIONS=1),
// and a history file that gives up on a lock sooner (RONGFAN_HISTORY_BUSY_MS)
// or fills up like a small disk (RONGFAN_HISTORY_MAX_PAGES, pages of 4 KiB).
// RONGFAN_HISTORY_CPU=1 adds a last line to standard error, "history CPU: N
// ms": the CPU time the recording of its searches took, for the benchmarks.
// The program users get never reads them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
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
    if (const char* busy = std::getenv("RONGFAN_HISTORY_BUSY_MS"))
        context.historyOptions.busyTimeout = std::chrono::milliseconds(std::atoll(busy));
    if (const char* pages = std::getenv("RONGFAN_HISTORY_MAX_PAGES"))
        context.historyOptions.maxPages = std::atoll(pages);
    if (const char* fresh = std::getenv("RONGFAN_FRESH_CONNECTIONS"))
        context.fetchSettings.freshConnections = std::string(fresh) == "1";
    if (const char* pauses = std::getenv("RONGFAN_REFUSAL_PAUSES_MS")) {
        const std::string text(pauses);
        context.refusalPauses.first = std::chrono::milliseconds(std::atoll(text.c_str()));
        context.refusalPauses.longest = std::chrono::milliseconds(std::atoll(text.substr(text.find(',') + 1).c_str()));
    }
    if (const char* cpu = std::getenv("RONGFAN_HISTORY_CPU"); cpu != nullptr && std::string(cpu) == "1")
        context.historyCpu = std::make_shared<std::atomic<std::int64_t>>(0);
    const int exitCode = rongfan::RunCli(std::vector<std::string>(argv + 1, argv + argc), context);
    if (context.historyCpu)
        std::fprintf(stderr, "history CPU: %.1f ms\n", static_cast<double>(context.historyCpu->load()) / 1e6);
    return exitCode;
}
