/*
 * Implements the history command: it cleans the optional shop address, opens the history file,
 * asks the store for its runs (only that shop's when an address was given) and writes them as
 * JSON, as an aligned text table, or both. RunsToJson and RunsToText turn the same RunInfo list
 * into those two forms, and Padded lines up the table's columns. A history file that does not
 * exist yet counts as an empty history, not as a failure.
 */
#include "cli/HistoryCommand.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/CliFiles.h"
#include "cli/CliHistory.h"
#include "cli/SharedOptions.h"

namespace rongfan {
namespace {

constexpr const char* HistoryDescription =
    R"(Lists the runs the history file keeps, newest first, a line each: the run's
id, started (UTC), status, the items its walk listed, the rows it recorded,
and the shop. With SHOP_ADDRESS (cleaned as the search cleans it), only that
shop's runs.

Status: running (being recorded, or its program ended and nothing has opened
the file since), complete, partial (stopped early; rongfan-cli resume takes it
up again), blocked (stopped at a wall; resumable too), failed.)";

constexpr const char* HistoryFooter = R"(Exit status:
  0  the runs were listed (none, when nothing is recorded yet)
  1  bad options, a history file that cannot be read, a failed write
  2  the address is not on a Taobao or Tmall host)";

// One object per run, in the store's order. ordered_json keeps the keys in insertion order, so
// they match the key list declared for --json. An unfinished run's empty finish time and an
// unknown item count become null, not an empty string or zero.
std::string RunsToJson(const std::vector<history::RunInfo>& runs) {
    using Json = nlohmann::ordered_json;
    Json array = Json::array();
    for (const history::RunInfo& run : runs) {
        Json object = Json::object();
        object["run"] = run.id;
        object["shop"] = run.shopBase;
        object["kind"] = std::string(history::ShopKindText(run.kind));
        object["title"] = run.shopTitle;
        object["started"] = run.started;
        object["finished"] = run.finished.empty() ? Json() : Json(run.finished);
        object["status"] = std::string(history::RunStatusText(run.status));
        object["items"] = run.items ? Json(*run.items) : Json();
        object["rows"] = run.rows;
        object["reason"] = run.reason;
        object["version"] = run.programVersion;
        array.push_back(std::move(object));
    }
    // Indented by two spaces, with non-ASCII text kept as UTF-8. Invalid UTF-8 (in a shop title,
    // say) is replaced instead of making dump throw, and a newline ends the output.
    return array.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Pads on the left when `right` (for numbers), otherwise on the right: Padded("42", 6, true) gives
// "    42". A text as wide as `width` or wider comes back whole, so an over-long value pushes the
// rest of its line right instead of being cut.
std::string Padded(std::string text, std::size_t width, bool right) {
    if (text.size() >= width) return text;
    const std::string pad(width - text.size(), ' ');
    return right ? pad + text : text + pad;
}

// The header uses the same widths as the rows, so the columns line up. The shop address and its
// title come last, unpadded, and a run without an item count shows "-".
std::string RunsToText(const std::vector<history::RunInfo>& runs) {
    std::string out = Padded("run", 6, true) + "  " + Padded("started", 20, false) + "  " + Padded("status", 8, false) +
                      "  " + Padded("items", 6, true) + "  " + Padded("rows", 6, true) + "  shop\n";
    for (const history::RunInfo& run : runs) {
        out += Padded(std::to_string(run.id), 6, true) + "  " + Padded(run.started, 20, false) + "  " +
               Padded(std::string(history::RunStatusText(run.status)), 8, false) + "  " +
               Padded(run.items ? std::to_string(*run.items) : "-", 6, true) + "  " +
               Padded(std::to_string(run.rows), 6, true) + "  " + run.shopBase;
        if (!run.shopTitle.empty()) out += "  " + run.shopTitle;
        out += "\n";
    }
    return out;
}

}  // namespace

HistoryCommand::HistoryCommand() : Command("history", HistoryDescription) {}

void HistoryCommand::DeclareOptions(CLI::App& app) {
    app.footer(HistoryFooter);
    AddDatabaseOption(app, m_databaseFile);
    AddTableJsonOption(app, m_jsonFile, "the runs",
                       "an array of objects with the keys run, shop, kind, title, started, finished, status, items, "
                       "rows, reason, version");
    app.add_option("SHOP_ADDRESS", m_shopAddress, "list only this shop's runs");
}

int HistoryCommand::Execute(const CliContext& context) {
    CliProgress progress(context.err, context.errIsTerminal, false);
    std::optional<std::string> shop;
    // An address CleanShopAddress cannot accept ends the command with Rejected before the history
    // file is opened.
    if (!m_shopAddress.empty()) {
        shop = CleanShopAddress(m_shopAddress);
        if (!shop) {
            progress.Message("the address " + m_shopAddress + " is not a Taobao or Tmall shop's address");
            return static_cast<int>(CliExit::Rejected);
        }
    }
    const std::string path = HistoryFilePath(m_databaseFile);
    OpenedHistory opened = OpenHistory(path, context, progress);
    std::vector<history::RunInfo> runs;
    if (opened.store) {
        auto listed = opened.store->ListRuns(shop);
        if (!listed) {
            progress.Message(listed.error().english);
            return static_cast<int>(CliExit::Failed);
        }
        runs = std::move(listed.value());
    } else if (!opened.missing) {
        return static_cast<int>(CliExit::Failed);
    }

    bool ok = true;
    if (!m_jsonFile.empty()) ok = WriteCommandOutput(m_jsonFile, RunsToJson(runs), "JSON", progress, context.out);
    // With --json - the JSON alone goes to standard output; neither the table nor the
    // empty-history message is added to it.
    if (m_jsonFile != "-") {
        if (runs.empty())
            progress.Message(opened.missing
                                 ? "no history yet: " + path + " does not exist"
                                 : "no runs recorded" + (shop ? " of " + *shop : std::string()) + " in " + path);
        else
            ok = WriteCommandOutput("-", RunsToText(runs), "list", progress, context.out) && ok;
    }
    return static_cast<int>(ok ? CliExit::Done : CliExit::Failed);
}

}  // namespace rongfan
