/*
 * Builds a fresh CLI11 parser for a command from its DeclareOptions and parses the arguments after
 * the command's name. Execute runs only when parsing succeeds. RunCli picks the command from the
 * first argument, falling back to the first listed one, the search.
 */
#include "cli/Command.h"

#include <CLI/CLI.hpp>

namespace rongfan {

Command::Command(std::string name, std::string description)
    : m_name(std::move(name)), m_description(std::move(description)) {}

Command::~Command() = default;

std::unique_ptr<CLI::App> Command::makeApp() {
    // A new parser on each call binds the options to the command's members again for Help and Run
    // alike.
    auto app = std::make_unique<CLI::App>(m_description, "rongfan-cli " + m_name);
    app->set_help_flag("-h,--help", "show this text");
    DeclareOptions(*app);
    return app;
}

std::string Command::Help() {
    return makeApp()->help();
}

int Command::Run(const std::vector<std::string>& arguments, const CliContext& context) {
    std::unique_ptr<CLI::App> app = makeApp();
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        const std::string help = app->help();
        std::fputs(help.c_str(), context.out);
        // Asking for help is not an error: the text goes to the context's output and the status is
        // 0.
        return static_cast<int>(CliExit::Done);
    } catch (const CLI::ParseError& error) {
        // The hint names the command only when it is not the search, which runs without a name.
        const std::string command = m_name == Commands().front()->Name() ? "" : m_name + " ";
        std::fprintf(context.err, "rongfan-cli: %s\nTry 'rongfan-cli %s--help'.\n", error.what(), command.c_str());
        return static_cast<int>(CliExit::Failed);
    }
    return Execute(context);
}

Command* FindCommand(const std::string& name) {
    for (const auto& command : Commands())
        if (command->Name() == name) return command.get();
    return nullptr;
}

int RunCli(const std::vector<std::string>& arguments, const CliContext& context) {
    // A shop address is never the name of a command, so the first argument
    // tells them apart; everything else is a search.
    if (!arguments.empty()) {
        if (Command* command = FindCommand(arguments.front()))
            return command->Run({arguments.begin() + 1, arguments.end()}, context);
    }
    return Commands().front()->Run(arguments, context);
}

}  // namespace rongfan
