/*
 * Builds the command list once, on the first call, and returns that same list afterwards. The
 * order matters: the first entry, the search, is what RunCli runs when the first argument names no
 * command.
 */
#include "cli/ChangesCommand.h"
#include "cli/Command.h"
#include "cli/DigestCommand.h"
#include "cli/HistoryCommand.h"
#include "cli/ResumeCommand.h"
#include "cli/SearchCommand.h"

namespace rongfan {

const std::vector<std::unique_ptr<Command>>& Commands() {
    static const std::vector<std::unique_ptr<Command>> commands = [] {
        std::vector<std::unique_ptr<Command>> all;
        all.push_back(std::make_unique<SearchCommand>());
        all.push_back(std::make_unique<HistoryCommand>());
        all.push_back(std::make_unique<ChangesCommand>());
        all.push_back(std::make_unique<ResumeCommand>());
        all.push_back(std::make_unique<DigestCommand>());
        return all;
    }();
    return commands;
}

}  // namespace rongfan
