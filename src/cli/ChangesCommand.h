#pragma once
// rongfan-cli changes: what changed in a shop between two of its runs.
#include <cstdint>
#include <optional>
#include <string>

#include "cli/Command.h"

namespace rongfan {

class ChangesCommand final : public Command {
public:
    ChangesCommand();

protected:
    void DeclareOptions(CLI::App& app) override;
    int Execute(const CliContext& context) override;

private:
    std::string m_databaseFile;
    std::optional<std::int64_t> m_from;
    std::optional<std::int64_t> m_to;
    std::string m_jsonFile;
    std::string m_csvFile;
    std::string m_shopAddress;
};

}  // namespace rongfan
