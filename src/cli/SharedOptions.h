#pragma once
// The options several commands share, each defined once: its name, its help
// text and its checks.
#include <string>

namespace CLI {
class App;
}

namespace rongfan {

void AddCookiesOption(CLI::App& app, std::string& cookiesFile);
// --out DIR, --json FILE|-, --csv FILE.
void AddOutputOptions(CLI::App& app, std::string& outFolder, std::string& jsonFile, std::string& csvFile);
void AddQuietOption(CLI::App& app, bool& quiet);
// --jobs N: the harvest's workers, 1 to HarvestJobs::Max.
void AddJobsOption(CLI::App& app, int& jobs);

}  // namespace rongfan
