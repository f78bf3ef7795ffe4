#pragma once
// rongfan-cli resume: a run that stopped early taken up again, its missing
// items harvested, and the outputs a search writes.
#include <cstdint>
#include <optional>

#include "cli/Command.h"
#include "cli/SearchCommand.h"

namespace rongfan {

class ResumeCommand final : public Command {
public:
    ResumeCommand();

protected:
    void DeclareOptions(CLI::App& app) override;
    int Execute(const CliContext& context) override;

private:
    CliOptions m_options;
    std::optional<std::int64_t> m_run;
};

}  // namespace rongfan
