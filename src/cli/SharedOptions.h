#pragma once
// The options several commands share, each defined once: its name, its help
// text and its checks.
#include <string>

namespace CLI {
class App;
}

namespace rongfan {

void AddCookiesOption(CLI::App& app, std::string& cookiesFile);
// --out DIR, --json FILE|-, --csv FILE, --xlsx FILE, --analysis FILE.
void AddOutputOptions(CLI::App& app, std::string& outFolder, std::string& jsonFile, std::string& csvFile,
                      std::string& xlsxFile, std::string& analysisFile);
void AddQuietOption(CLI::App& app, bool& quiet);
// --jobs N: the harvest's workers, 1 to HarvestJobs::Max.
void AddJobsOption(CLI::App& app, int& jobs);

// --db FILE: the history file.
void AddDatabaseOption(CLI::App& app, std::string& databaseFile);
// --db FILE and --no-history, which exclude each other: where a run is recorded.
void AddRecordingOptions(CLI::App& app, std::string& databaseFile, bool& noHistory);
// --json FILE|- and --csv FILE of a table: `what` it holds ("the rows") and
// its `layout`.
void AddTableJsonOption(CLI::App& app, std::string& jsonFile, const std::string& what, const std::string& layout);
void AddTableCsvOption(CLI::App& app, std::string& csvFile, const std::string& what, const std::string& layout);

}  // namespace rongfan
