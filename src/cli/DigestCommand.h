#pragma once
// rongfan-cli digest: what changed in every shop analysed in the last days,
// between its last two complete runs, from the history.
#include <string>

#include "cli/Command.h"

namespace rongfan {

struct DigestOptions {
    std::string databaseFile;  // empty: the default history file
    int days = 7;
    std::string jsonFile;  // "-": standard output
    std::string htmlFile;
};

class DigestCommand final : public Command {
public:
    DigestCommand();

protected:
    void DeclareOptions(CLI::App& app) override;
    int Execute(const CliContext& context) override;

private:
    DigestOptions m_options;
};

}  // namespace rongfan
