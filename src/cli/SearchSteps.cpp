/*
 * Builds what a search needs before it runs, and writes everything it leaves behind after the
 * harvest. PrepareSearch makes a fresh HTTP session and GivenCookies store, loads the cookies file
 * into the session and checks the output folder. SearchSetup::Services then hands the run that
 * session, plus a cache-clearing callback that goes back to those same cookies. WriteRunOutputs
 * takes the run's rows (only finished ones when a wall stopped it) and writes the HTML report
 * first. It then writes the optional JSON, CSV, XLSX and analysis outputs, and turns the report's
 * outcome, the wall and any failed write into one CliExit.
 */
#include "cli/SearchSteps.h"

#include <algorithm>
#include <filesystem>

#include "cli/CliFiles.h"
#include "cli/CliHistory.h"
#include "cli/OutputPaths.h"
#include "report/RowTables.h"
#include "report/XlsxExport.h"
#include "run/AnalysisExport.h"
#include "run/ReportExport.h"
#include "text/Gbk.h"

namespace rongfan {
// Gives an empty string when every request was answered, so callers can append it unconditionally;
// unanswered 3, asked 40 and what "result-page" give "; 3 of 40 result-page requests got no answer
// (...)".
std::string UnansweredRequests(const FetchTally& tally, const std::string& what) {
    if (tally.unanswered == 0) return {};
    return "; " + std::to_string(tally.unanswered) + " of " + std::to_string(tally.asked) + " " + what +
           " requests got no answer (the marketplace or the network failed)";
}

namespace {

// "a slider verification at http://… (18 of 30 items remain)".
std::string wallSummary(const RunWall& wall) {
    // The wall's address is held in GBK and is converted for the UTF-8 message.
    std::string text = "a " + std::string(WallKindName(wall.kind)) + " at " + GbkToUtf8(wall.address);
    // Before the list was complete, itemsTotal only counts what had been found, so no remaining
    // count is given.
    if (!wall.ListComplete())
        return text + " before the item list was complete (" + std::to_string(wall.itemsTotal) + " items found so far)";
    return text + " (" + std::to_string(wall.ItemsRemaining()) + " of " + std::to_string(wall.itemsTotal) +
           " items remain)";
}

}  // namespace

RunServices SearchSetup::Services(int jobs, RefusalPauses refusalPauses) const {
    RunServices services;
    services.session = session;
    services.jobs = jobs;
    services.refusalPauses = refusalPauses;
    // The shared pointers are captured by value, so the session and the cookie store live as long
    // as the run holds this callback. Only CacheMode::Cookies acts, resetting the session's jar to
    // the given cookies; any other mode does nothing here.
    services.clearBrowserCache = [cookies = cookies, session = session](CacheMode mode) {
        if (mode == CacheMode::Cookies) cookies->ResetStore(session->Cookies());
    };
    return services;
}

std::optional<SearchSetup> PrepareSearch(const CliOptions& options, CliProgress& progress, const CliContext& context) {
    // Each search gets its own session, built from the context's fetch settings, and an empty
    // cookie store.
    SearchSetup setup{std::make_shared<HttpSession>(context.fetchSettings), std::make_shared<GivenCookies>()};
    // The cookies the run was given stand for the user's login. Where the
    // desktop program deletes its cookies (a new capture, a walker clearing the
    // browser), a headless run goes back to exactly these: it has no other way
    // to log in. They are read once; the file may be a pipe.
    if (!options.cookiesFile.empty()) {
        // A read error ends the preparation before anything is fetched, so a run never starts
        // without the login it was asked to use.
        GivenCookies::ReadResult read = GivenCookies::Read(options.cookiesFile);
        if (!read.error.empty()) {
            progress.Message("cannot read the cookies file " + options.cookiesFile + ": " + read.error);
            return std::nullopt;
        }
        *setup.cookies = std::move(read.cookies);
        setup.cookies->LoadInto(setup.session->Cookies());
        progress.Status("cookies loaded: " + std::to_string(setup.cookies->Count()));
    }
    // The error_code overload keeps a failing check (a missing path, no permission) from throwing;
    // it reads as not a folder.
    std::error_code ignored;
    if (!std::filesystem::is_directory(options.outFolder, ignored)) {
        progress.Message("the output folder " + options.outFolder + " does not exist or is not a folder");
        return std::nullopt;
    }
    return setup;
}

CliExit WriteRunOutputs(SearchRun& run, RunRecorder* recorder, const CliOptions& options, CliProgress& progress,
                        const CliContext& context, const std::optional<RunWall>& wall, const std::string& started,
                        SearchSummary* summary) {
    progress.Finish();
    if (wall) {
        progress.Message("blocked: the marketplace put up " + wallSummary(*wall) +
                         "; pass it in a browser, export the browser's cookies and search again with --cookies");
    }
    // Only whole rows are written: an item a wall interrupted is not presented as if complete.
    std::vector<ResultCells> rows;
    // Without a wall every row is kept, finished or not; with one, only finished rows are.
    for (ResultRow& row : run.Results().Rows())
        if (row.finished || !wall) rows.push_back(std::move(row.cells));
    const FetchTally walk = run.WalkTally();
    const FetchTally harvest = run.HarvestTally();
    // The report's name comes from the shop's home page: one request, read
    // only when it is the page itself (never a wall's page).
    const FetchFunction fetch = [&run](std::string_view address) { return run.Probe(address).TakeBody(); };
    // The report is written before any other output; its status decides whether the rest is
    // attempted.
    const ReportOutcome report =
        ExportReport(rows, run.State().BaseAddress(), options.outFolder, fetch, ReportClashCheck(options));
    // A refused report ends the run as Failed before any JSON, CSV, XLSX or analysis file is
    // written.
    if (report.status == ReportOutcome::Status::Refused) {
        progress.Message(report.error);
        return CliExit::Failed;
    }
    // With no row to save, a wall makes the exit Blocked; otherwise the run's own ending reason is
    // shown and the exit is SearchFailed.
    if (report.status == ReportOutcome::Status::NothingToSave) {
        if (wall) {
            progress.Message("no item was finished before the wall: nothing was written");
            return CliExit::Blocked;
        }
        progress.Message(GbkToUtf8(ReportOutcomeMessage(report)));
        progress.Message("the search found no item: " + GbkToUtf8(run.Ending().reason) +
                         UnansweredRequests(walk, "result-page"));
        return CliExit::SearchFailed;
    }
    // A failed write only prints its message here; the other outputs are still written, and ok
    // below turns false so the exit is Failed.
    if (report.status == ReportOutcome::Status::WriteFailed) progress.Message(GbkToUtf8(ReportOutcomeMessage(report)));
    if (recorder != nullptr && !report.name.title.empty()) recorder->SetShopTitle(GbkToUtf8(report.name.title));

    // A run that lost answers on the way still saves what it has, and says what is missing.
    if (walk.withoutItems > 0 || walk.broken > 0) {
        std::string why;
        if (walk.withoutItems > 0)
            why = std::to_string(walk.withoutItems) + " of " + std::to_string(walk.asked) +
                  " result pages fetched held no item";
        // The "; " joins the two reasons only when the first one was written.
        if (walk.broken > 0)
            why += (why.empty() ? "" : "; ") + std::to_string(walk.broken) + " of " + std::to_string(walk.asked) +
                   " result pages came back broken off and were read up to the break";
        progress.Message("warning: the list may miss items: " + why + UnansweredRequests(walk, "result-page"));
    }
    // An empty title cell marks an item whose page never arrived; only written rows are counted,
    // so a wall's unfinished items are not.
    const auto withoutPage = std::count_if(
        rows.begin(), rows.end(), [](const ResultCells& row) { return row[ColumnSlot(ResultColumn::Title)].empty(); });
    if (withoutPage > 0)
        progress.Message("warning: " + std::to_string(withoutPage) + " of " + std::to_string(rows.size()) +
                         " items came without their item page (removed, blocked, or the login ran out): their "
                         "rows hold only the number and the address" +
                         UnansweredRequests(harvest, "item-page and service"));
    else if (harvest.unanswered > 0)
        progress.Message("warning: some values may be missing" + UnansweredRequests(harvest, "item-page and service"));

    // Each later write runs before "&& ok", so one failed output never skips the ones after it; ok
    // only gathers the failures.
    bool ok = report.status == ReportOutcome::Status::Written;
    // The row count is recorded even when the report was not written.
    if (summary != nullptr) summary->rows = static_cast<int>(rows.size());
    if (ok) {
        if (summary != nullptr) summary->reportPath = report.path;
        progress.Status("report written: " + report.path);
    }
    if (!options.jsonFile.empty())
        ok = WriteCommandOutput(options.jsonFile, RowsToJson(rows), "JSON", progress, context.out) && ok;
    if (!options.csvFile.empty())
        ok = WriteCommandOutput(options.csvFile, RowsToCsv(rows), "CSV", progress, context.out) && ok;
    if (!options.xlsxFile.empty()) {
        const XlsxResult book = RowsToXlsx(rows);
        if (!book.ok()) progress.Message("cannot write the XLSX file " + options.xlsxFile + ": " + book.error);
        // A workbook that failed to build short-circuits here, so no file is written, and ok turns
        // false.
        ok = book.ok() && WriteCommandOutput(options.xlsxFile, book.bytes, "XLSX", progress, context.out) && ok;
    }
    if (!options.analysisFile.empty()) {
        // Commit is called before GatherAnalysis reads the history through this recorder's store
        // and run id.
        if (recorder != nullptr) recorder->Commit();
        const RunEnd ending = run.Ending();
        const std::string status(RunStatusName(ending.status));
        // The ending reason is left empty when the status is "complete".
        const AnalysisRun about{GbkToUtf8(report.name.title), GbkToUtf8(run.State().BaseAddress()), started, status,
                                status == "complete" ? std::string() : GbkToUtf8(ending.reason)};
        // The shop's earlier runs come from the history the run is recorded in.
        const std::shared_ptr<history::HistoryStore> store = recorder != nullptr ? recorder->Store() : nullptr;
        // The analysis needs whole ResultRows, not only cells, so it takes its own copy and drops
        // unfinished rows under a wall, as above.
        std::vector<ResultRow> pageRows = run.Results().Rows();
        if (wall) std::erase_if(pageRows, [](const ResultRow& row) { return !row.finished; });
        const AnalysisGathered analysis =
            GatherAnalysis(about, pageRows, store.get(), recorder != nullptr ? recorder->RunId() : std::nullopt);
        if (!analysis.historyTrouble.empty())
            progress.Message("the analysis page shows this run alone: " + analysis.historyTrouble);
        ok = WriteCommandOutput(options.analysisFile, RenderAnalysisPage(analysis.input), "analysis page", progress,
                                context.out) &&
             ok;
    }
    // Under a wall, a complete list gives the count still to do; an incomplete list only says the
    // rest was not listed.
    if (wall)
        progress.Message("the list is incomplete: " + std::to_string(rows.size()) + " items were written, " +
                         (wall->ListComplete() ? std::to_string(wall->ItemsRemaining()) + " remain"
                                               : std::string("the rest of the shop was not listed")));
    // Changes since the previous run are reported only for a recorded run that no wall
    // interrupted.
    if (recorder != nullptr && !wall) ReportChangesSincePrevious(*recorder, progress);
    // A failed write outranks a wall: the exit is Failed even when the run was blocked.
    if (!ok) return CliExit::Failed;
    return wall ? CliExit::Blocked : CliExit::Done;
}

}  // namespace rongfan
