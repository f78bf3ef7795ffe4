#pragma once
// The analysis of one shop: the address check, the capture by direct fetch,
// the walk, the harvest, then the HTML report and the JSON and CSV copies of
// the rows. It runs when no other command is named.
#include <optional>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "run/HarvestPool.h"

namespace rongfan {

struct CliOptions {
    std::string cookiesFile;  // empty: none
    std::string outFolder = ".";
    std::string jsonFile;      // empty: none; "-": standard output
    std::string csvFile;       // empty: none
    std::string xlsxFile;      // empty: none
    std::string analysisFile;  // empty: none
    bool quiet = false;
    std::string databaseFile;  // empty: the default history file
    bool noHistory = false;
    int jobs = HarvestJobs::Default;         // the harvest's workers
    std::string shopAddress;                 // the one shop of a search (UTF-8, as typed)
    std::vector<std::string> shopAddresses;  // every address on the command line
    std::string shopsFile;                   // --shops: a list of shops; empty: none
    int pauseSeconds = 10;                   // between the shops of a batch
};

// What a search left behind, for the line a batch ends with.
struct SearchSummary {
    int rows = -1;           // rows written; -1 when the search ended before its outputs
    std::string reportPath;  // the report written, when it was
};

struct ParsedOptions {
    std::optional<CliOptions> options;  // nothing when refused, or when --help was asked
    bool help = false;
    std::string error;  // why the command line was refused (UTF-8)
};

// The search's command line on its own, for tests of the parsing.
ParsedOptions ParseCliOptions(const std::vector<std::string>& arguments);

// The text --help prints.
std::string CliUsage();

class SearchCommand final : public Command {
public:
    SearchCommand();

protected:
    void DeclareOptions(CLI::App& app) override;
    int Execute(const CliContext& context) override;

private:
    CliOptions m_options;
};

}  // namespace rongfan
