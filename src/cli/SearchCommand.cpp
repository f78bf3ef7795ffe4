/*
 * Declares the search command's options and runs either one shop or a batch of shops. declare
 * attaches the options and a callback that demands an address. search checks the outputs, runs
 * RunHeadless with a RunRecorder unless --no-history is given, maps each HeadlessOutcome to an
 * exit status, and writes outputs for the outcomes that reach WriteRunOutputs. searchShops gathers
 * the addresses and calls search for each one. ParseCliOptions parses a bare argument list with
 * the same declarations.
 */
#include "cli/SearchCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <thread>

#include "capture/ShopAddress.h"
#include "cli/CliHistory.h"
#include "cli/CliProgress.h"
#include "cli/ConsoleWindow.h"
#include "cli/OutputPaths.h"
#include "cli/SearchSteps.h"
#include "cli/SharedOptions.h"
#include "cli/ShopBatch.h"
#include "history/HistoryTime.h"
#include "run/HeadlessSearch.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

constexpr const char* SearchDescription =
    R"(Lists every item of a Taobao or Tmall shop (title, price, collections, 30-day
deals, 30-day received, reviews, item address, picture address) and saves the
list as an HTML report, the same page the desktop program saves.

SHOP_ADDRESS is cleaned like the desktop program's address box: spaces removed,
"https://" turned into "http://", "http://" put in front when missing, then cut
to "http://" and the host.

Every search is recorded in the history file as it goes (see the commands
history, changes and resume). A complete search of a shop that has an earlier
complete search ends with a line: how many items are new, removed, and
changed in price since then.

Several addresses, or a list of them in --shops FILE, are analysed one after
another with a pause between them, each with its own report in --out; --json,
--csv, --xlsx and --analysis then name folders, which get one file per shop
named after its host (a.taobao.com.json). A shop that fails does not stop the
others; one line per shop at the end says how it ended.)";

constexpr const char* SearchFooter =
    R"(Progress (pages walked, then items harvested as n/total) goes to standard
error: one updating line on a terminal, plain lines otherwise. Requests honour
the proxy variables (http_proxy, https_proxy, no_proxy). When the history
file cannot be used (damaged, locked, read-only, a full disk, a newer
version) the search goes on without it and says why.

Exit status:
  0  the report was written
  1  bad options, an unreadable cookies file or output folder, two outputs
     that are one file (checked before any request where it can be), a
     failed write
  2  the address is not on a Taobao or Tmall host (no request is made)
  3  the shop's search page is not a result page: log in and pass --cookies;
     or the shop does not exist
  4  the walk through the shop's result pages failed, or it found no item, or
     the marketplace's pages were not recognised (nothing is written)
  5  the marketplace put up a wall (its login, a verification, refusals): the
     rows finished before it are written, and the list is incomplete
  6  of several shops, at least one did not complete (see its line))";

void declare(CLI::App& app, CliOptions& options) {
    app.footer(SearchFooter);
    AddCookiesOption(app, options.cookiesFile);
    AddOutputOptions(app, options.outFolder, options.jsonFile, options.csvFile, options.xlsxFile, options.analysisFile);
    AddRecordingOptions(app, options.databaseFile, options.noHistory);
    AddQuietOption(app, options.quiet);
    AddJobsOption(app, options.jobs);
    // The validator rejects an empty --shops value with "needs a value".
    app.add_option("--shops", options.shopsFile,
                   "analyse every shop listed in FILE, one address a line (\"#\" starts a comment), after any "
                   "SHOP_ADDRESS given")
        ->type_name("FILE")
        ->check(CLI::Validator(
            [](std::string& value) { return value.empty() ? std::string("needs a value") : std::string(); }, "",
            "NOT EMPTY"));
    // Whole seconds from 0 to one day (86400); 0 means no pause between shops.
    app.add_option("--pause", options.pauseSeconds, "seconds to wait between two shops (default 10)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0, 86400).description(""));
    app.add_option("SHOP_ADDRESS", options.shopAddresses, "the shop's home page address; several: one after another");
    // Runs after parsing. At least one address or a --shops file is required, otherwise a
    // RequiredError (a ParseError) is thrown. shopAddress takes the first address, and stays empty
    // when only --shops was given.
    app.callback([&options] {
        if (options.shopAddresses.empty() && options.shopsFile.empty())
            throw CLI::RequiredError("SHOP_ADDRESS (or --shops FILE)");
        options.shopAddress = options.shopAddresses.empty() ? std::string() : options.shopAddresses.front();
    });
}

// Searches one shop from start to finish. `summary` is passed to WriteRunOutputs, and searchShops
// uses it for the shop's closing line.
CliExit search(const CliOptions& options, CliProgress& progress, const CliContext& context, SearchSummary& summary) {
    // Taken before any request, so the start time passed on is the moment the search began.
    const std::string started = history::HistoryTimestampNow();
    std::optional<SearchSetup> setup = PrepareSearch(options, progress, context);
    if (!setup) return CliExit::Failed;

    // Outputs that are one file are refused before any request. An address the
    // search will refuse is left to the search, which says why.
    const std::string typed = Utf8ToGbk(options.shopAddress);
    // Only an address that DecideLaunch accepts has a base address to name the report after. A
    // refused address skips this check and reaches RunHeadless as typed.
    if (const LaunchDecision launch = DecideLaunch(typed); launch.accepted) {
        if (const std::optional<std::string> clash = CheckOutputPaths(options, launch.baseAddress)) {
            progress.Message(*clash);
            return CliExit::Failed;
        }
    }

    auto window = std::make_shared<ConsoleWindow>(progress);
    SearchRun run(window, setup->Services(options.jobs, context.refusalPauses));
    run.AddObserver(window.get());
    std::shared_ptr<RunRecorder> recorder;
    // With --no-history the recorder stays null, and WriteRunOutputs receives a null pointer.
    if (!options.noHistory) recorder = RecordRun(run, HistoryFilePath(options.databaseFile), context, progress);

    HeadlessHooks hooks;
    hooks.recapturing = [&progress](std::string_view searchUrl) {
        progress.Status("search page redirected to " + GbkToUtf8(searchUrl) + ", capturing again");
    };
    const HeadlessOutcome outcome = RunHeadless(run, typed, {}, hooks);
    const std::string searchUrl = GbkToUtf8(outcome.searchUrl);
    // Rejected, capture failures, a missing shop and a login-only search page end with Rejected or
    // NotCaptured. A walker, redirect, walk or layout failure ends with SearchFailed. Every other
    // outcome goes on to write what was harvested.
    switch (outcome.kind) {
    case HeadlessOutcome::Kind::Rejected:
        // No message is printed here: the search itself reported the refusal.
        return CliExit::Rejected;
    case HeadlessOutcome::Kind::CaptureFailed:
        progress.Message("the search page " + searchUrl + " did not answer (" + std::to_string(outcome.captureFetches) +
                         " attempts): the marketplace or the network failed, try again later");
        return CliExit::NotCaptured;
    case HeadlessOutcome::Kind::NotCaptured:
        progress.Message("the search page " + searchUrl +
                         " is not a shop's result page: log in to the marketplace in a browser, export its cookies "
                         "and pass them with --cookies");
        if (outcome.loginHint) progress.Message("the page asks for a login: 请先登录淘宝网再操作！");
        return CliExit::NotCaptured;
    case HeadlessOutcome::Kind::NoWalker:
        progress.Message("no walker fits the shop address " + GbkToUtf8(run.State().BaseAddress()));
        return CliExit::SearchFailed;
    case HeadlessOutcome::Kind::TooManyRedirects:
        progress.Message("the shop's search page kept redirecting; stopped after " +
                         std::to_string(outcome.recaptures) + " new captures");
        return CliExit::SearchFailed;
    case HeadlessOutcome::Kind::WalkFailed:
        progress.Finish();
        progress.Message("the walk through the shop's result pages failed: " + GbkToUtf8(run.Ending().reason) +
                         UnansweredRequests(run.WalkTally(), "result-page"));
        return CliExit::SearchFailed;
    case HeadlessOutcome::Kind::MissingShop:
        progress.Finish();
        progress.Message("no such shop: the marketplace answered the search page " + searchUrl +
                         " with its no-shop page; check the address " + GbkToUtf8(run.State().BaseAddress()));
        return CliExit::NotCaptured;
    case HeadlessOutcome::Kind::Unrecognised: {
        progress.Finish();
        const LayoutWatch& layout = run.Layout();
        std::string message = "the marketplace's page layout was not recognised: ";
        // Judged() counts the item pages checked so far. With 3 of 5 unreadable, the message says
        // "3 of the first 5 item pages lack what this program reads".
        if (layout.Judged() > 0)
            message += std::to_string(layout.UnrecognisedItems()) + " of the first " + std::to_string(layout.Judged()) +
                       " item pages lack what this program reads";
        else
            message += "the shop's result pages list no item this program can read";
        message += "; nothing was written";
        if (const std::string kept = run.UnrecognisedPagePath(); !kept.empty())
            message += "; one such page is kept for a bug report in " + kept;
        progress.Message(message);
        return CliExit::SearchFailed;
    }
    case HeadlessOutcome::Kind::Blocked:
        progress.Finish();
        // Without a login the search page itself leads to the login page: that is no wall met on the way.
        if (outcome.wall && outcome.wall->kind == WallKind::Login && outcome.wall->step == RunPhase::Capture) {
            progress.Message("the search page " + searchUrl +
                             " leads to the login page: log in to the marketplace in a browser, export its cookies "
                             "and pass them with --cookies");
            return CliExit::NotCaptured;
        }
        // Any other wall falls through with outcome.wall set, so the rows finished before it are
        // written.
        break;
    case HeadlessOutcome::Kind::Stopped:
    case HeadlessOutcome::Kind::Harvested:
        break;
    }
    // WriteRunOutputs receives the wall and the start time, and its result is the exit status for
    // every outcome that gets this far.
    return WriteRunOutputs(run, recorder.get(), options, progress, context, outcome.wall, started, &summary);
}

// Every shop of the command line and of --shops, one after the other.
CliExit searchShops(const CliOptions& options, CliProgress& progress, const CliContext& context) {
    // Command-line addresses come first, then the file's. They are joined into one text of lines
    // so ParseShopList applies the same rules to both.
    std::string listed;
    for (const std::string& address : options.shopAddresses)
        listed += address + "\n";
    if (!options.shopsFile.empty()) {
        const ShopList file = ReadShopList(options.shopsFile);
        // A --shops file that ReadShopList reports an error for stops the command before any shop
        // is searched.
        if (!file.error.empty()) {
            progress.Message(file.error);
            return CliExit::Failed;
        }
        for (const std::string& address : file.addresses)
            listed += address + "\n";
    }
    const std::vector<std::string> shops = ParseShopList(listed).addresses;
    // The batch's output folders are checked once, before the first shop.
    if (const std::optional<std::string> refusal = CheckBatchOutputs(options)) {
        progress.Message(*refusal);
        return CliExit::Failed;
    }
    std::vector<ShopEnding> endings;
    for (std::size_t i = 0; i < shops.size(); ++i) {
        // The pause falls only between shops, never before the first, and --pause 0 runs them back
        // to back.
        if (i > 0 && options.pauseSeconds > 0) std::this_thread::sleep_for(std::chrono::seconds(options.pauseSeconds));
        progress.Status("shop " + std::to_string(i + 1) + " of " + std::to_string(shops.size()) + ": " + shops[i]);
        ShopEnding ending;
        ending.address = shops[i];
        // ShopOptions builds the options for this one address. A shop that fails is recorded, and
        // the loop goes on.
        ending.exit = search(ShopOptions(options, shops[i]), progress, context, ending.summary);
        progress.Finish();
        endings.push_back(std::move(ending));
    }
    // Only a Done exit counts as complete, so the batch ends Done only when every shop did, and
    // ShopsFailed otherwise. If no address is left after parsing, it prints "0 of 0 shops
    // complete:" and ends Done.
    const auto complete = std::count_if(endings.begin(), endings.end(),
                                        [](const ShopEnding& ending) { return ending.exit == CliExit::Done; });
    progress.Message(std::to_string(complete) + " of " + std::to_string(endings.size()) + " shops complete:");
    for (const ShopEnding& ending : endings)
        progress.Message("  " + ShopEndingLine(ending));
    return complete == static_cast<std::ptrdiff_t>(endings.size()) ? CliExit::Done : CliExit::ShopsFailed;
}

}  // namespace

// Parses with the same declarations as the search command. Help and parse errors are reported in
// the result instead of being thrown.
ParsedOptions ParseCliOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    CliOptions options;
    CLI::App app;
    app.set_help_flag("-h,--help");
    declare(app, options);
    // CLI11's vector overload of parse takes the arguments last first, so the list is reversed
    // before it is handed over.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        parsed.help = true;
        return parsed;
    } catch (const CLI::ParseError& error) {
        parsed.error = error.what();
        return parsed;
    }
    parsed.options = options;
    return parsed;
}

std::string CliUsage() {
    // The usage text is the help of a freshly built search command, so it follows the same
    // declarations.
    return SearchCommand().Help();
}

SearchCommand::SearchCommand() : Command("search", SearchDescription) {}

void SearchCommand::DeclareOptions(CLI::App& app) {
    declare(app, m_options);
}

int SearchCommand::Execute(const CliContext& context) {
    CliProgress progress(context.err, context.errIsTerminal, m_options.quiet);
    // Exactly one address without --shops is searched directly, and its summary is unused. Two or
    // more addresses, or any --shops file, go through the batch with its pauses and closing lines.
    if (m_options.shopsFile.empty() && m_options.shopAddresses.size() == 1) {
        SearchSummary summary;
        return static_cast<int>(search(m_options, progress, context, summary));
    }
    return static_cast<int>(searchShops(m_options, progress, context));
}

}  // namespace rongfan
