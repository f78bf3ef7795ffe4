/*
 * Holds the usage text for the search command line and a hand-written parser for it.
 * ParseCliOptions walks the arguments once. Flags set booleans, and the four value options take
 * their value either after "=" or from the next argument. Everything else is collected as
 * positional, and exactly one positional argument, the shop address, is required unless help was
 * asked for. Errors come back as a message with no options.
 */
#include "cli/CliOptions.h"

#include <string_view>

namespace rongfan {

std::string CliUsage() {
    return R"(Usage: rongfan-cli [--cookies FILE] [--out DIR] [--json FILE|-] [--csv FILE] [-q] SHOP_ADDRESS

Lists every item of a Taobao or Tmall shop (title, price, collections, 30-day
deals, 30-day received, reviews, item address, picture address) and saves the
list as an HTML report, the same page the desktop program saves.

SHOP_ADDRESS is cleaned like the desktop program's address box: spaces removed,
"https://" turned into "http://", "http://" put in front when missing, then cut
to "http://" and the host.

Options:
  --cookies FILE  load a Netscape cookies.txt (as curl and browser export
                  extensions write it) before the search, so a login made
                  elsewhere applies; the search never discards these cookies.
                  A file or a pipe (<(...), /dev/stdin) of at most 16 MiB,
                  read once; a pipe silent for 5 s is an error
  --out DIR       folder for the HTML report (default: the current folder);
                  the file is named after the shop, with ".html"
  --json FILE     also write the rows as a JSON array ("-": standard output);
                  keys index, title, price, collections, deals30, received30,
                  reviews, url, picture; every value a UTF-8 string
  --csv FILE      also write the rows as CSV: UTF-8 with a byte-order mark, a
                  header line of the nine column titles, RFC 4180 quoting; a
                  text a spreadsheet would run as a formula (=, +, -, @ first)
                  gets a leading apostrophe
  -q, --quiet     no progress or status lines on standard error
  -h, --help      show this text

Progress (pages walked, then items harvested as n/total) goes to standard
error: one updating line on a terminal, plain lines otherwise. Requests honour
the proxy variables (http_proxy, https_proxy, no_proxy).

Exit status:
  0  the report was written
  1  bad options, an unreadable cookies file or output folder, two outputs
     that are one file (checked before any request where it can be), a
     failed write
  2  the address is not on a Taobao or Tmall host (no request is made)
  3  the shop's search page is not a result page: log in and pass --cookies
  4  the walk through the shop's result pages failed, or it found no item
)";
}

ParsedOptions ParseCliOptions(const std::vector<std::string>& arguments) {
    CliOptions options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-", an empty argument and everything after "--" are all positional.
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            continue;
        }
        if (argument == "-q" || argument == "--quiet") {
            options.quiet = true;
            continue;
        }
        // Only long options split at "=": "--json=out.json" gives the name "--json" and the value
        // "out.json". A short form such as "-x=1" stays whole and is refused as unknown.
        std::string name = argument;
        std::optional<std::string> value;
        if (const std::size_t equals = argument.find('=');
            argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        std::string* target = nullptr;
        // Only these four names take a value, and a repeated option keeps the last value given.
        if (name == "--cookies")
            target = &options.cookiesFile;
        else if (name == "--out")
            target = &options.outFolder;
        else if (name == "--json")
            target = &options.jsonFile;
        else if (name == "--csv")
            target = &options.csvFile;
        // Any other text that starts with a dash is an error, so a mistyped option never becomes
        // the shop address.
        if (target == nullptr) return {std::nullopt, "unknown option " + argument};
        // The next argument is taken as the value even when it starts with a dash. "--json -"
        // works this way, but "--out --quiet" also sets the folder to "--quiet".
        if (!value) {
            if (i + 1 >= arguments.size()) return {std::nullopt, name + " needs a value"};
            value = arguments[++i];
        }
        // Both "--out=" and an empty next argument are refused.
        if (value->empty()) return {std::nullopt, name + " needs a value"};
        *target = *value;
    }
    // Help overrides the address checks, so "-h" with no address or with two addresses still
    // succeeds. An unknown option still fails.
    if (options.help) return {options, {}};
    if (positional.empty()) return {std::nullopt, "no shop address given"};
    // The message names the first surplus address.
    if (positional.size() > 1) return {std::nullopt, "more than one shop address given: " + positional[1]};
    options.shopAddress = positional[0];
    return {options, {}};
}

}  // namespace rongfan
