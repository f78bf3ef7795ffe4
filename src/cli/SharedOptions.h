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

}  // namespace rongfan
