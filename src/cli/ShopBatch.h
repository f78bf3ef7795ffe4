#pragma once
// Watching many shops: a list of shop addresses analysed one after another,
// each with its own outputs, each ending on its own, and one line per shop at
// the end saying how it ended.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Command.h"
#include "cli/SearchCommand.h"

namespace rongfan {

struct ShopList {
    std::vector<std::string> addresses;  // in the order given, each once
    std::string error;                   // why the list could not be read (UTF-8)
};

// One address a line; "#" starts a comment; blank lines, blanks around an
// address and a byte-order mark are ignored.
ShopList ParseShopList(std::string_view text);
// The list in `path` (at most 1 MiB).
ShopList ReadShopList(const std::string& path);

// The name a shop's own files take in a folder: the host of its address as
// the search cleans it ("http://a.taobao.com/x" -> "a.taobao.com"), with
// anything but letters, digits, dots and dashes made "_".
std::string ShopFileStem(const std::string& address);

// The options one shop of a batch runs with: `address` to analyse, and the
// files of --json, --csv, --xlsx and --analysis named after the shop inside
// the folders those options name in `batch`.
CliOptions ShopOptions(const CliOptions& batch, const std::string& address);

// Why the outputs of a batch cannot be written (UTF-8): an output that is not
// an existing folder, or standard output, which several shops cannot share.
std::optional<std::string> CheckBatchOutputs(const CliOptions& batch);

// How one shop ended.
struct ShopEnding {
    std::string address;
    CliExit exit = CliExit::Failed;
    SearchSummary summary;
};
// "complete  http://a.taobao.com  120 rows, report ./店.html", "failed  http://b.taobao.com  exit 3: …".
std::string ShopEndingLine(const ShopEnding& ending);

}  // namespace rongfan
