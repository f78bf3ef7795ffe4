/*
 * Runs the digest command: it opens the history file if one exists and builds a digest of the last
 * DAYS days. It writes a readable summary to the context's output, plus optional JSON and HTML
 * copies. A history that cannot be opened or read ends the run with status 1 before anything is
 * written.
 */
#include "cli/DigestCommand.h"

#include <CLI/CLI.hpp>
#include <filesystem>

#include "cli/CliHistory.h"
#include "cli/SharedOptions.h"
#include "history/Digest.h"
#include "history/HistoryPath.h"
#include "history/HistoryTime.h"
#include "report/DigestViews.h"
#include "report/ReplaceFile.h"

namespace rongfan {
namespace {

constexpr const char* DigestDescription =
    R"(What changed in every shop analysed in the last DAYS days: for each, between
its last two complete runs in the history, the items that are new, the items
removed, the prices that moved and the items whose 30-day deals grew most. A
readable summary goes to standard output; --json and --html write it whole.)";

constexpr const char* DigestFooter = R"(Exit status:
  0  the digest was written (a history with no run in the period gives an empty one)
  1  bad options, a history file that cannot be read, a failed write)";

// A file named "-" means the context's output, and both the write and the flush must succeed; any
// other name goes to ReplaceFile, whose error text is repeated in the message.
bool write(const std::string& file, const std::string& bytes, const char* what, const CliContext& context) {
    if (file == "-") {
        const bool ok =
            std::fwrite(bytes.data(), 1, bytes.size(), context.out) == bytes.size() && std::fflush(context.out) == 0;
        if (!ok) std::fprintf(context.err, "rongfan-cli: cannot write the %s to standard output\n", what);
        return ok;
    }
    const WriteResult written = ReplaceFile(file, bytes);
    if (!written.ok)
        std::fprintf(context.err, "rongfan-cli: cannot write the %s file %s: %s\n", what, file.c_str(),
                     written.error.c_str());
    return written.ok;
}

}  // namespace

DigestCommand::DigestCommand() : Command("digest", DigestDescription) {}

void DigestCommand::DeclareOptions(CLI::App& app) {
    app.footer(DigestFooter);
    AddDatabaseOption(app, m_options.databaseFile);
    app.add_option("--since", m_options.days, "the shops with a run in the last DAYS days (default 7)")
        ->type_name("DAYS")
        ->check(CLI::Range(1, 36500).description(""));
    app.add_option("--json", m_options.jsonFile,
                   "also write the digest as JSON (\"-\": standard output, instead of the summary)")
        ->type_name("FILE|-");
    app.add_option("--html", m_options.htmlFile, "also write the digest as an HTML page")->type_name("FILE");
}

int DigestCommand::Execute(const CliContext& context) {
    const std::string path = HistoryFilePath(m_options.databaseFile);
    history::Digest digest;
    digest.days = m_options.days;
    // An error while checking makes exists return false, so a history that cannot be checked is
    // treated like one not yet made.
    std::error_code missing;
    // A history that does not exist yet holds no run: the digest is empty, and no file is made.
    if (std::filesystem::exists(path, missing)) {
        auto store = history::HistoryStore::Open(path);
        if (!store) {
            std::fprintf(context.err, "rongfan-cli: %s\n", store.error().english.c_str());
            return static_cast<int>(CliExit::Failed);
        }
        auto built = history::BuildDigest(**store, m_options.days);
        if (!built) {
            std::fprintf(context.err, "rongfan-cli: %s\n", built.error().english.c_str());
            return static_cast<int>(CliExit::Failed);
        }
        digest = std::move(*built);
    } else {
        // Only the days and the current time are set here; the rest of the digest stays
        // default-constructed.
        digest.now = history::HistoryTimestampNow();
        std::fprintf(context.err, "rongfan-cli: no history at %s yet: nothing has been recorded\n", path.c_str());
    }

    bool ok = true;
    // When the JSON goes to standard output the summary is left out, so that output holds the JSON
    // alone.
    if (m_options.jsonFile != "-") {
        const std::string text = DigestToText(digest);
        ok = std::fwrite(text.data(), 1, text.size(), context.out) == text.size() && std::fflush(context.out) == 0;
    }
    // Each write comes before "&& ok", so an earlier failed write does not skip the later ones;
    // any one failure still gives status 1.
    if (!m_options.jsonFile.empty()) ok = write(m_options.jsonFile, DigestToJson(digest), "JSON", context) && ok;
    if (!m_options.htmlFile.empty()) ok = write(m_options.htmlFile, DigestToHtml(digest), "HTML", context) && ok;
    return static_cast<int>(ok ? CliExit::Done : CliExit::Failed);
}

}  // namespace rongfan
