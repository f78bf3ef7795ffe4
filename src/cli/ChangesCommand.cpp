/*
 * Runs the changes command. It cleans the shop address, opens the history file and settles the two
 * runs to compare, either named by --from and --to or defaulted to the shop's newest complete
 * runs. It then asks the store for the changes between them and writes them as JSON, CSV and a
 * readable list. Execute reads only the members that DeclareOptions binds to the command line.
 */
#include "cli/ChangesCommand.h"

#include <CLI/CLI.hpp>
#include <tuple>

#include "cli/CliFiles.h"
#include "cli/CliHistory.h"
#include "cli/SharedOptions.h"
#include "report/ChangeTables.h"

namespace rongfan {
namespace {

constexpr const char* ChangesDescription =
    R"(Shows what changed in a shop between two of its runs: the items that are new,
the items that were removed, and for the items in both runs the changes of
price, collections, 30-day deals, 30-day received and reviews. Items are
matched by their item id. By default the shop's last two complete runs are
compared; --from and --to name the runs (see rongfan-cli history).
SHOP_ADDRESS is cleaned as the search cleans it.

The comparison goes to standard output as a readable list, or with --json -
as JSON: {"shop", "from": {"run", "started"}, "to": {...}, "new": [rows],
"removed": [rows], "changed": [{"key", "title", "url", and for each of "price",
"collections", "deals30", "received30", "reviews" that differs: [old, new]}]},
rows as the search's --json writes them, plus "key".)";

constexpr const char* ChangesFooter = R"(Exit status:
  0  the changes were written
  1  bad options, a history file that cannot be read, fewer than two complete
     runs of the shop, a run that is unknown or of another shop, a failed write
  2  the address is not on a Taobao or Tmall host)";

using history::RunInfo;

// Runs are ordered by start, and a tie on start falls back to the id, so two distinct runs are
// never equal.
bool Older(const RunInfo& a, const RunInfo& b) {
    return std::tie(a.started, a.id) < std::tie(b.started, b.id);
}

// The newest complete run of `runs` (newest first) that `accept` takes.
template <class Accept> std::optional<RunInfo> NewestComplete(const std::vector<RunInfo>& runs, Accept accept) {
    // The first match is the newest one only because `runs` arrives newest first.
    for (const RunInfo& run : runs)
        if (run.status == history::RunStatus::Complete && accept(run)) return run;
    return std::nullopt;
}

}  // namespace

ChangesCommand::ChangesCommand() : Command("changes", ChangesDescription) {}

void ChangesCommand::DeclareOptions(CLI::App& app) {
    app.footer(ChangesFooter);
    AddDatabaseOption(app, m_databaseFile);
    app.add_option("--from", m_from, "the older run (default: the shop's complete run before the newer one)")
        ->type_name("RUN");
    app.add_option("--to", m_to, "the newer run (default: the shop's newest complete run)")->type_name("RUN");
    AddTableJsonOption(app, m_jsonFile, "the changes", "the object described above");
    AddTableCsvOption(app, m_csvFile, "the changes",
                      "a header line, then a line per item: change (new, removed, changed), key, title, url, then "
                      "the old and the new text of price, collections, deals30, received30 and reviews (only the "
                      "new texts for a new item, the old for a removed one, both where they differ for a changed one)");
    app.add_option("SHOP_ADDRESS", m_shopAddress, "the shop's home page address")->required();
}

int ChangesCommand::Execute(const CliContext& context) {
    CliProgress progress(context.err, context.errIsTerminal, false);
    const auto failed = static_cast<int>(CliExit::Failed);
    // A rejected address ends with exit status 2 before the history file is touched.
    const std::optional<std::string> shop = CleanShopAddress(m_shopAddress);
    if (!shop) {
        progress.Message("the address " + m_shopAddress + " is not a Taobao or Tmall shop's address");
        return static_cast<int>(CliExit::Rejected);
    }
    // JSON and CSV may both go to standard output. Only one real file named twice is refused,
    // because the second write would replace the first.
    if (!m_jsonFile.empty() && m_jsonFile != "-" && m_jsonFile == m_csvFile) {
        progress.Message("--json and --csv name the same file " + m_jsonFile + ": one would replace the other");
        return failed;
    }
    const std::string path = HistoryFilePath(m_databaseFile);
    // This one message serves the missing file and both default choices that find no run.
    const std::string fewer =
        "the shop " + *shop + " has fewer than two complete runs in " + path + ": search it again to compare";
    OpenedHistory opened = OpenHistory(path, context, progress);
    // A missing file is not a separate exit: the message is printed, no store was opened, and the
    // next line returns 1.
    if (opened.missing) progress.Message(fewer);
    if (!opened.store) return failed;
    history::HistoryStore& store = *opened.store;

    auto runs = store.ListRuns(*shop);
    if (!runs) {
        progress.Message(runs.error().english);
        return failed;
    }
    // A run named on the command line must exist and be this shop's.
    const auto named = [&](std::int64_t id) -> std::optional<RunInfo> {
        auto found = store.FindRun(id);
        if (!found) {
            progress.Message(found.error().english);
            return std::nullopt;
        }
        // The run's shop must match the cleaned base address exactly, so a run id from another
        // shop is refused.
        if (found->shopBase != *shop) {
            progress.Message("run " + std::to_string(id) + " is a run of " + found->shopBase + ", not of " + *shop);
            return std::nullopt;
        }
        return found.value();
    };
    std::optional<RunInfo> from;
    std::optional<RunInfo> to;
    // `named` has already printed its reason when it gives nothing back, so this only ends with
    // exit status 1.
    if (m_from && !(from = named(*m_from))) return failed;
    if (m_to && !(to = named(*m_to))) return failed;
    if (!to) {
        // Without --to, the newest complete run is taken, and it must be newer than --from when
        // that was given. Example: complete runs 7, 5 and 3 with --from 5 give run 7. With --from
        // 7 no run qualifies, and the message names run 7.
        to = NewestComplete(*runs, [&](const RunInfo& run) { return !from || Older(*from, run); });
        if (!to) {
            progress.Message(from ? "the shop " + *shop + " has no complete run after run " + std::to_string(from->id) +
                                        " in " + path
                                  : fewer);
            return failed;
        }
    }
    if (!from) {
        // Without --from, the newest complete run strictly older than `to` is taken. Example:
        // complete runs 7, 5 and 3 with --to 5 give run 3.
        from = NewestComplete(*runs, [&](const RunInfo& run) { return Older(run, *to); });
        if (!from) {
            // The message names `to` only when the user named it. Otherwise `to` came from the
            // defaults, and the shop simply lacks two complete runs.
            progress.Message(m_to ? "the shop " + *shop + " has no complete run before run " + std::to_string(to->id) +
                                        " in " + path
                                  : fewer);
            return failed;
        }
    }
    // Default choices are always complete, so this warning can only fire for a run named with
    // --from or --to.
    for (const RunInfo* run : {&*from, &*to})
        if (run->status != history::RunStatus::Complete)
            progress.Message("warning: run " + std::to_string(run->id) + " is " +
                             std::string(history::RunStatusText(run->status)) +
                             ": the items it did not reach count as new or removed");

    auto changes = store.Changes(from->id, to->id);
    if (!changes) {
        progress.Message(changes.error().english);
        return failed;
    }
    const ChangeReport report{*shop, *from, *to, std::move(changes.value())};
    bool ok = true;
    // `ok` collects the results. Each later write is still attempted, because it is evaluated
    // before `&& ok`, and an earlier failure is kept.
    if (!m_jsonFile.empty()) ok = WriteCommandOutput(m_jsonFile, ChangesToJson(report), "JSON", progress, context.out);
    if (!m_csvFile.empty())
        ok = WriteCommandOutput(m_csvFile, ChangesToCsv(report), "CSV", progress, context.out) && ok;
    // The readable list goes to standard output unless JSON already took it there. With --csv -,
    // the list follows the CSV on the same stream.
    if (m_jsonFile != "-") ok = WriteCommandOutput("-", ChangesToText(report), "list", progress, context.out) && ok;
    return static_cast<int>(ok ? CliExit::Done : CliExit::Failed);
}

}  // namespace rongfan
