/*
 * Checks that the files a search writes do not collide. The explicit outputs are gathered with
 * keys from ReplacedFileKey, then tested for folders, for standard output named twice, for shared
 * keys, and for a clash with the report's fallback file name. CheckOutputPaths runs before any
 * request. ReportClashCheck gives ExportReport a check for the report's real path once that path
 * is known.
 */
#include "cli/OutputPaths.h"

#include <sys/stat.h>

#include <vector>

#include "report/ReplaceFile.h"
#include "report/Report.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

struct Output {
    std::string option;  // "--json", "--csv", "--xlsx", "--analysis"
    std::string path;    // "-": standard output
    std::optional<std::string> key;
};

// Only options given a value become outputs, in the order json, csv, xlsx, analysis; that order
// decides which option a message names first. Standard output gets no key, so it never matches a
// file.
std::vector<Output> explicitOutputs(const CliOptions& options) {
    std::vector<Output> outputs;
    for (const auto& [option, path] :
         {std::pair{"--json", &options.jsonFile}, std::pair{"--csv", &options.csvFile},
          std::pair{"--xlsx", &options.xlsxFile}, std::pair{"--analysis", &options.analysisFile}}) {
        if (path->empty()) continue;
        outputs.push_back({option, *path, *path == "-" ? std::nullopt : ReplacedFileKey(*path)});
    }
    return outputs;
}

// A path that does not exist, or that stat cannot read, is not a folder.
bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<std::string> CheckOutputPaths(const CliOptions& options, std::string_view shopAddress) {
    const std::vector<Output> outputs = explicitOutputs(options);
    for (const Output& o : outputs)
        if (o.path != "-" && isFolder(o.path)) return o.option + " names the folder " + o.path + ", not a file";
    // Each pair is compared once, because j starts after i. The first clash found is the one
    // reported.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const Output& a = outputs[i];
            const Output& b = outputs[j];
            if (a.path == "-" && b.path == "-")
                return a.option + " and " + b.option + " both name standard output: give one of them a file";
            if (a.key && a.key == b.key)
                return a.option + " " + a.path + " and " + b.option + " " + b.path +
                       " are the same file: one would replace the other";
        }
    }
    // Without a shop name on its home page the report is named after the host.
    const std::string report = options.outFolder + "/" + GbkToUtf8(NameReport(shopAddress, {}).fileStem) + ".html";
    const std::optional<std::string> reportKey = ReplacedFileKey(report);
    for (const Output& o : outputs)
        if (o.key && o.key == reportKey)
            return o.option + " " + o.path + " is the file the report of this shop may be saved as: " + report;
    return std::nullopt;
}

ReportPathCheck ReportClashCheck(const CliOptions& options) {
    // The outputs are computed now and moved into the closure, so the check no longer refers to
    // `options` when ExportReport calls it later.
    return [outputs = explicitOutputs(options)](const std::string& path) -> std::optional<std::string> {
        const std::optional<std::string> key = ReplacedFileKey(path);
        for (const Output& o : outputs)
            if (o.key && o.key == key)
                return "the report " + path + " would be the file of " + o.option + " " + o.path +
                       ": nothing was written; name another file";
        return std::nullopt;
    };
}

}  // namespace rongfan
