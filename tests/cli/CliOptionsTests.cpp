/*
 * Tests for the command-line parsing of options and for each command's help text. A table drives
 * ParseCliOptions with argument lists. Each row is either accepted, and then every field of the
 * parsed CliOptions is compared with one built by make (one shop) or many (several shops), or
 * refused, and then a non-empty error is expected. Further tests check that --help and -h parse
 * without an address and that CliUsage mentions each option. The last test reads the option lines
 * of every registered command's Help and expects exactly the long options that command takes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/SearchCommand.h"

namespace rongfan {
namespace {

// One row of the table: a name printed with any failure, the arguments after the program name, and
// whether parsing must yield options.
struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    bool accepted;
    // Refused rows leave this value-initialised with {}, since the loop never reads it for them.
    CliOptions expected;  // compared when accepted
};

// Builds the options expected for one shop: an absent option takes the parser's default, for
// example out folder "." and HarvestJobs::Default jobs.
CliOptions make(std::string address, std::string cookies = {}, std::string out = ".", std::string json = {},
                std::string csv = {}, bool quiet = false, int jobs = HarvestJobs::Default) {
    CliOptions o;
    o.jobs = jobs;
    o.shopAddress = std::move(address);
    o.cookiesFile = std::move(cookies);
    o.outFolder = std::move(out);
    o.jsonFile = std::move(json);
    o.csvFile = std::move(csv);
    o.quiet = quiet;
    // The single address also fills the address list, because the table compares shopAddresses as
    // well as shopAddress.
    o.shopAddresses = {o.shopAddress};
    return o;
}

// Several shops: the addresses in order, a list file, the pause between them.
CliOptions many(std::vector<std::string> addresses, std::string shopsFile = {}, int pause = 10) {
    CliOptions o;
    // Takes the first address only when there is one: a run from a list alone, as in "a list of
    // shops needs no address", expects an empty shopAddress.
    o.shopAddress = addresses.empty() ? std::string() : addresses.front();
    o.shopAddresses = std::move(addresses);
    o.shopsFile = std::move(shopsFile);
    // The default of 10 is the pause the parser must give when --pause is absent, as the "two
    // addresses" row expects.
    o.pauseSeconds = pause;
    return o;
}

// The job rows mark the accepted range: 1 and 16 pass, while 0, 17 and a non-number are refused.
// An empty address still parses here.
TEST(CliOptions, Table) {
    const OptionCase cases[] = {
        {"address only", {"shop1.taobao.com"}, true, make("shop1.taobao.com")},
        {"every option",
         {"--cookies", "c.txt", "--out", "o", "--json", "j.json", "--csv", "r.csv", "-q", "a"},
         true,
         make("a", "c.txt", "o", "j.json", "r.csv", true)},
        {"equals form", {"--out=o", "--json=-", "a"}, true, make("a", {}, "o", "-")},
        {"options after the address", {"a", "--csv", "x.csv", "--quiet"}, true, make("a", {}, ".", {}, "x.csv", true)},
        {"json to stdout", {"--json", "-", "a"}, true, make("a", {}, ".", "-")},
        {"double dash ends options", {"--", "-odd"}, true, make("-odd")},
        {"empty address is the address check's to refuse", {""}, true, make("")},
        {"no address", {"-q"}, false, {}},
        {"two addresses", {"a", "b"}, true, many({"a", "b"})},
        {"a list of shops needs no address", {"--shops", "list.txt"}, true, many({}, "list.txt")},
        {"list and addresses", {"a", "--shops=list.txt", "--pause", "0", "b"}, true, many({"a", "b"}, "list.txt", 0)},
        {"list without its file", {"a", "--shops"}, false, {}},
        {"negative pause", {"--pause", "-1", "a", "b"}, false, {}},
        {"unknown option", {"--verbose", "a"}, false, {}},
        {"missing value", {"a", "--out"}, false, {}},
        {"empty value", {"--out=", "a"}, false, {}},
        {"one job", {"--jobs", "1", "a"}, true, make("a", {}, ".", {}, {}, false, 1)},
        {"most jobs", {"--jobs=16", "a"}, true, make("a", {}, ".", {}, {}, false, 16)},
        {"no job", {"--jobs", "0", "a"}, false, {}},
        {"too many jobs", {"--jobs", "17", "a"}, false, {}},
        {"jobs not a number", {"--jobs", "four", "a"}, false, {}},
    };
    for (const OptionCase& c : cases) {
        const ParsedOptions parsed = ParseCliOptions(c.arguments);
        // Stops at the first row whose acceptance differs and prints the parser's error, so a
        // wrongly refused row shows its reason.
        ASSERT_EQ(parsed.options.has_value(), c.accepted) << c.name << ": " << parsed.error;
        if (!c.accepted) {
            // A refusal with an empty message fails even though options are absent.
            EXPECT_FALSE(parsed.error.empty()) << c.name;
            continue;
        }
        const CliOptions& o = *parsed.options;
        EXPECT_EQ(o.shopAddress, c.expected.shopAddress) << c.name;
        EXPECT_EQ(o.cookiesFile, c.expected.cookiesFile) << c.name;
        EXPECT_EQ(o.outFolder, c.expected.outFolder) << c.name;
        EXPECT_EQ(o.jsonFile, c.expected.jsonFile) << c.name;
        EXPECT_EQ(o.csvFile, c.expected.csvFile) << c.name;
        EXPECT_EQ(o.quiet, c.expected.quiet) << c.name;
        EXPECT_EQ(o.jobs, c.expected.jobs) << c.name;
        EXPECT_EQ(o.shopAddresses, c.expected.shopAddresses) << c.name;
        EXPECT_EQ(o.shopsFile, c.expected.shopsFile) << c.name;
        EXPECT_EQ(o.pauseSeconds, c.expected.pauseSeconds) << c.name;
    }
}

// Both help flags set help and give no error, with no address given.
TEST(CliOptions, HelpNeedsNoAddress) {
    for (const char* flag : {"--help", "-h"}) {
        const ParsedOptions parsed = ParseCliOptions({flag});
        EXPECT_TRUE(parsed.help) << flag;
        EXPECT_TRUE(parsed.error.empty()) << flag;
    }
    // The usage text must also mention the proxy variable and RFC 4180.
    for (const char* word : {"--cookies", "--out", "--json", "--csv", "-q", "--jobs", "http_proxy", "RFC 4180"})
        EXPECT_NE(CliUsage().find(word), std::string::npos) << word;
}

// Each command's --help names exactly the options it takes, no more.
TEST(CliOptions, EachCommandsHelpListsExactlyItsOptions) {
    // Only words starting with "--" are collected from the help, so short forms such as -q never
    // appear in these sets.
    const std::vector<std::pair<std::string, std::set<std::string>>> commands = {
        {"search",
         {"--help", "--cookies", "--out", "--json", "--csv", "--xlsx", "--analysis", "--db", "--no-history", "--quiet",
          "--jobs", "--shops", "--pause"}},
        {"history", {"--help", "--db", "--json"}},
        {"changes", {"--help", "--db", "--from", "--to", "--json", "--csv"}},
        {"resume",
         {"--help", "--db", "--cookies", "--out", "--json", "--csv", "--xlsx", "--analysis", "--quiet", "--jobs"}},
        {"digest", {"--help", "--db", "--since", "--json", "--html"}},
    };
    // The number of registered commands must equal the table's, so a command without a row fails
    // here.
    ASSERT_EQ(Commands().size(), commands.size());
    for (const auto& [name, expected] : commands) {
        SCOPED_TRACE(name);
        Command* command = FindCommand(name);
        ASSERT_NE(command, nullptr);
        // The options section: the lines that start with an option, before the footer.
        const std::string help = command->Help();
        std::set<std::string> listed;
        std::size_t begin = 0;
        while (begin < help.size()) {
            // On the last line without a newline, find returns npos. min clamps it to the size, so
            // substr takes the rest, and begin moves past the end, which ends the loop.
            const std::size_t end = std::min(help.find('\n', begin), help.size());
            const std::string line = help.substr(begin, end - begin);
            begin = end + 1;
            const std::size_t first = line.find_first_not_of(' ');
            // Blank lines and lines whose first non-space character is not '-' are skipped.
            if (first == std::string::npos || line.compare(first, 1, "-") != 0) continue;
            // "-q,--quiet", "--db FILE": the long names before the description.
            std::string names = line.substr(first, line.find("  ", first) - first);
            std::replace(names.begin(), names.end(), ',', ' ');
            std::istringstream words(names);
            for (std::string word; words >> word;)
                if (word.rfind("--", 0) == 0) listed.insert(word);
        }
        // Comparing sets reports options that are listed but not expected as well as those that
        // are missing.
        EXPECT_EQ(listed, expected) << help;
    }
}

}  // namespace
}  // namespace rongfan
