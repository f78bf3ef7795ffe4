#pragma once
// rongfan-cli history: the runs the history file keeps, newest first.
#include <string>

#include "cli/Command.h"

namespace rongfan {

class HistoryCommand final : public Command {
public:
    HistoryCommand();

protected:
    void DeclareOptions(CLI::App& app) override;
    int Execute(const CliContext& context) override;

private:
    std::string m_databaseFile;
    std::string m_jsonFile;
    std::string m_shopAddress;
};

}  // namespace rongfan
