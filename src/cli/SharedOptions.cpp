/*
 * Registers with CLI11 the options several commands share, binding each one to a variable the
 * caller owns. CLI11 writes those variables while it parses, so they must outlive the parse of the
 * App. Every file or folder option carries the NotEmpty validator, so "--json=" is refused rather
 * than read as no file. --jobs carries a range check instead. AddOutputOptions builds on the table
 * JSON and CSV helpers, and AddRecordingOptions builds on AddDatabaseOption, whose option it looks
 * up by name.
 */
#include "cli/SharedOptions.h"

#include <CLI/CLI.hpp>
#include <string>

#include "run/HarvestPool.h"

namespace rongfan {
namespace {

// A value given as "--name=" says nothing; refuse it rather than guess.
const CLI::Validator
    NotEmpty([](std::string& value) { return value.empty() ? std::string("needs a value") : std::string(); }, "",
             "NOT EMPTY");

}  // namespace

// The help text's size and timing limits belong to the reader of the file; this option only
// refuses an empty value.
void AddCookiesOption(CLI::App& app, std::string& cookiesFile) {
    app.add_option("--cookies", cookiesFile,
                   "load a Netscape cookies.txt (as curl and browser export extensions write it) before the search, "
                   "so a login made elsewhere applies; the search never discards these cookies. A file or a pipe "
                   "(<(...), /dev/stdin) of at most 16 MiB, read once; a pipe silent for 5 s is an error")
        ->type_name("FILE")
        ->check(NotEmpty);
}

// outFolder keeps its default "." unless --out is given; each of the other four stays empty,
// meaning no such output.
void AddOutputOptions(CLI::App& app, std::string& outFolder, std::string& jsonFile, std::string& csvFile,
                      std::string& xlsxFile, std::string& analysisFile) {
    app.add_option("--out", outFolder,
                   "folder for the HTML report (default: the current folder); the file is named after the shop, "
                   "with \".html\"")
        ->type_name("DIR")
        ->check(NotEmpty);
    // The nine keys named here describe the JSON layout to the user; only the help text carries
    // them.
    AddTableJsonOption(app, jsonFile, "the rows",
                       "an array of objects with the keys index, title, price, collections, deals30, received30, "
                       "reviews, url, picture; every value a UTF-8 string");
    AddTableCsvOption(app, csvFile, "the rows", "a header line of the nine column titles, then a line per row");
    app.add_option("--xlsx", xlsxFile,
                   "also write the rows as an Excel workbook: the header row frozen, an autofilter, numbers as "
                   "numbers (a price range stays text), item addresses as links")
        ->type_name("FILE")
        ->check(NotEmpty);
    app.add_option("--analysis", analysisFile,
                   "also write the shop at a glance as one HTML page (UTF-8, loads nothing from the network): "
                   "its totals, charts of the best-selling items and of its prices, its earlier runs and what "
                   "changed since the last complete one, and the list")
        ->type_name("FILE")
        ->check(NotEmpty);
}

void AddDatabaseOption(CLI::App& app, std::string& databaseFile) {
    app.add_option("--db", databaseFile,
                   "the history file (an SQLite database; default: $XDG_DATA_HOME/rongfan/history.sqlite3, or "
                   "~/.local/share/rongfan/history.sqlite3)")
        ->type_name("FILE")
        ->check(NotEmpty);
}

void AddRecordingOptions(CLI::App& app, std::string& databaseFile, bool& noHistory) {
    AddDatabaseOption(app, databaseFile);
    // AddDatabaseOption must run first: get_option throws when --db is not yet in the app, and
    // excludes() makes CLI11 refuse a command line that gives both.
    app.add_flag("--no-history", noHistory, "record nothing of this run in the history")
        ->excludes(app.get_option("--db"));
}

// `what` and `layout` are spliced into the help text, so one definition serves every command that
// writes a table.
void AddTableJsonOption(CLI::App& app, std::string& jsonFile, const std::string& what, const std::string& layout) {
    app.add_option("--json", jsonFile, "also write " + what + " as JSON (\"-\": standard output): " + layout)
        ->type_name("FILE|-")
        ->check(NotEmpty);
}

void AddTableCsvOption(CLI::App& app, std::string& csvFile, const std::string& what, const std::string& layout) {
    app.add_option("--csv", csvFile,
                   "also write " + what + " as CSV: " + layout +
                       "; UTF-8 with a byte-order mark, RFC 4180 quoting; a text a spreadsheet would run as a "
                       "formula (=, +, -, @ first) gets a leading apostrophe")
        ->type_name("FILE")
        ->check(NotEmpty);
}

// CLI::Range is inclusive, so 1 and HarvestJobs::Max are both accepted; a value outside fails the
// parse, and the default stays only when --jobs is absent.
void AddJobsOption(CLI::App& app, int& jobs) {
    app.add_option("--jobs", jobs,
                   "items harvested at once (default " + std::to_string(HarvestJobs::Default) +
                       "): each worker asks for one item's page and services after one another, so at most N "
                       "requests are under way; the rows are the same for every N. 1 asks for everything in the "
                       "order of the list")
        ->type_name("N")
        ->check(CLI::Range(1, HarvestJobs::Max));
}

// Both "-q" and "--quiet" set the same flag.
void AddQuietOption(CLI::App& app, bool& quiet) {
    app.add_flag("-q,--quiet", quiet, "no progress or status lines on standard error");
}

}  // namespace rongfan
