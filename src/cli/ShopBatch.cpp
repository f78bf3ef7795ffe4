/*
 * Prepares a batch of shops: it reads the list of addresses and drops repeats, derives each shop's
 * options and file names, checks the batch's outputs and words the line each shop ends with.
 * ParseShopList and ShopFileStem both go through baseOf, which uses the launch decision the search
 * itself makes, so two spellings of one shop share one key and one file stem. ShopOptions appends
 * "/stem.ext" to each output option, so it depends on CheckBatchOutputs having found every one of
 * them to be an existing folder.
 */
#include "cli/ShopBatch.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>

#include "capture/ShopAddress.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

// The list is capped at 1 MiB.
constexpr std::size_t MaxListBytes = 1 << 20;

std::string_view trim(std::string_view text) {
    // '\n' is left out of the blanks because the text is already split into lines at '\n'.
    const std::size_t first = text.find_first_not_of(" \t\r\f\v");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r\f\v");
    return text.substr(first, last - first + 1);
}

bool isFolder(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The base address the search makes of `address` ("http://host"), or nothing.
std::optional<std::string> baseOf(const std::string& address) {
    // Addresses arrive as UTF-8, while DecideLaunch takes and returns GBK.
    const LaunchDecision launch = DecideLaunch(Utf8ToGbk(address));
    if (!launch.accepted) return std::nullopt;
    return GbkToUtf8(launch.baseAddress);
}

// Only nonzero codes come here; the wording for 5 (a wall) matches the "blocked" word
// ShopEndingLine chooses for that code.
std::string exitWords(int code) {
    switch (code) {
    case 1:
        return "bad options, an unreadable input or a failed write";
    case 2:
        return "the address is not a Taobao or Tmall shop";
    case 3:
        return "the search page was not captured: no answer, or no result page (log in and pass --cookies)";
    case 4:
        return "the walk through the shop's pages failed or found no item";
    case 5:
        return "the marketplace put up a wall";
    default:
        return "ended with status " + std::to_string(code);
    }
}

}  // namespace

ShopList ParseShopList(std::string_view text) {
    ShopList list;
    // A UTF-8 byte-order mark at the start is dropped before the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::set<std::string> seen;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read, and text then becomes empty, which ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The comment is cut off before trimming, so "address   # note" yields "address".
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        // The same shop written twice (or two ways) is analysed once.
        const std::string key = baseOf(std::string(line)).value_or(std::string(line));
        // The first spelling of a shop is kept, and the list keeps the order of the file.
        if (seen.insert(key).second) list.addresses.emplace_back(line);
    }
    return list;
}

ShopList ReadShopList(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return ShopList{{}, "cannot read the list of shops " + path};
    std::string text;
    // Reading one byte past the limit tells an oversized file apart without reading all of it:
    // exactly 1 MiB passes, one byte more is refused.
    text.resize(MaxListBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > MaxListBytes) return ShopList{{}, "the list of shops " + path + " is larger than 1 MiB"};
    // A short read sets eof and fail but not bad, so only a real read error lands here.
    if (in.bad()) return ShopList{{}, "cannot read the list of shops " + path};
    ShopList list = ParseShopList(text);
    if (list.addresses.empty()) list.error = "the list of shops " + path + " names no shop";
    return list;
}

std::string ShopFileStem(const std::string& address) {
    // An address the search refuses keeps its own text as the stem, and then has its unsafe
    // characters replaced below.
    std::string stem = baseOf(address).value_or(address);
    if (stem.rfind("http://", 0) == 0) stem.erase(0, 7);
    for (char& c : stem) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!plain) c = '_';
    }
    // An empty stem or one of dots alone becomes "shop", so "." or ".." never names a file.
    if (stem.empty() || stem.find_first_not_of('.') == std::string::npos) stem = "shop";
    return stem;
}

CliOptions ShopOptions(const CliOptions& batch, const std::string& address) {
    // The copy keeps every batch setting; clearing shopsFile and narrowing the addresses to one
    // makes the copy describe a single shop.
    CliOptions one = batch;
    one.shopAddress = address;
    one.shopAddresses = {address};
    one.shopsFile.clear();
    const std::string stem = ShopFileStem(address);
    // An output option left empty stays empty, so the shop writes no such file.
    auto inFolder = [&stem](std::string& option, const char* extension) {
        if (!option.empty()) option += "/" + stem + extension;
    };
    inFolder(one.jsonFile, ".json");
    inFolder(one.csvFile, ".csv");
    inFolder(one.xlsxFile, ".xlsx");
    inFolder(one.analysisFile, ".html");
    return one;
}

std::optional<std::string> CheckBatchOutputs(const CliOptions& batch) {
    for (const auto& [option, folder] :
         {std::pair{"--json", &batch.jsonFile}, std::pair{"--csv", &batch.csvFile},
          std::pair{"--xlsx", &batch.xlsxFile}, std::pair{"--analysis", &batch.analysisFile}}) {
        if (folder->empty()) continue;
        // Standard output is refused before the folder test, with its own message.
        if (*folder == "-")
            return std::string(option) + " - : several shops cannot share standard output; name a folder";
        if (!isFolder(*folder))
            return std::string(option) + " " + *folder +
                   " is not a folder: with several shops it names the folder of one file per shop";
    }
    return std::nullopt;
}

std::string ShopEndingLine(const ShopEnding& ending) {
    const int code = static_cast<int>(ending.exit);
    // "blocked " and "failed  " are padded to the eight letters of "complete", so the addresses
    // line up in a column.
    const char* word = code == 0 ? "complete" : code == 5 ? "blocked " : "failed  ";
    std::string line = std::string(word) + "  " + ending.address;
    // rows is -1 when the search ended before its outputs, and then no count is shown.
    if (ending.summary.rows >= 0) line += "  " + std::to_string(ending.summary.rows) + " rows";
    if (!ending.summary.reportPath.empty()) line += ", report " + ending.summary.reportPath;
    if (code != 0) line += "  (exit " + std::to_string(code) + ": " + exitWords(code) + ")";
    return line;
}

}  // namespace rongfan
