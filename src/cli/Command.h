#pragma once
// A command of rongfan-cli: its name, what it does, its options and what it
// runs. Each command lives in a file of its own; Commands() lists them all.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "host/HttpSession.h"
#include "run/WallGuard.h"

namespace CLI {
class App;
}

namespace rongfan {

// What the process returns; other programs rely on these values.
enum class CliExit : int {
    Done = 0,          // the command did what it was asked
    Failed = 1,        // bad options, unreadable input, outputs on one file, a failed write
    Rejected = 2,      // the address is not on a marketplace host
    NotCaptured = 3,   // the search page is not a result page (usually: not logged in)
    SearchFailed = 4,  // the walker failed, the search found nothing to save, or its pages were not recognised
    Blocked = 5,       // the marketplace put up a wall; the rows finished before it were written
    ShopsFailed = 6,   // of several shops, at least one did not complete
};

// What a command runs with: where it writes (the rows and tables on `out`,
// progress and messages on `err`), the limits of its fetches, how long
// refusals are waited out, and how it opens the history file.
struct CliContext {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool errIsTerminal = false;
    bool outIsTerminal = false;
    FetchSettings fetchSettings;
    history::HistoryOptions historyOptions;
    RefusalPauses refusalPauses;
    // When set, the CPU time of recording searches into the history is added
    // here (benchmarks weigh it); null otherwise.
    std::shared_ptr<std::atomic<std::int64_t>> historyCpu;
};

class Command {
public:
    Command(std::string name, std::string description);
    virtual ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const std::string& Name() const { return m_name; }
    const std::string& Description() const { return m_description; }

    // Parses `arguments` (what follows the command's name) and runs the
    // command. --help prints exactly the command's options.
    int Run(const std::vector<std::string>& arguments, const CliContext& context);
    // The text --help prints.
    std::string Help();

protected:
    // Declares the command's options; they bind to the command's members.
    virtual void DeclareOptions(CLI::App& app) = 0;
    virtual int Execute(const CliContext& context) = 0;

private:
    std::unique_ptr<CLI::App> makeApp();
    std::string m_name;
    std::string m_description;
};

// Every command; the first one is the search, which runs when the first
// argument names no command.
const std::vector<std::unique_ptr<Command>>& Commands();
Command* FindCommand(const std::string& name);

// The whole program on its arguments (without the program's name).
int RunCli(const std::vector<std::string>& arguments, const CliContext& context);

}  // namespace rongfan
