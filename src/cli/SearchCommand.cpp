#include "cli/SearchCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "capture/ShopAddress.h"
#include "cli/CliProgress.h"
#include "cli/ConsoleWindow.h"
#include "cli/OutputPaths.h"
#include "cli/SharedOptions.h"
#include "cli/ShopBatch.h"
#include "history/HistoryTime.h"
#include "host/GivenCookies.h"
#include "host/HttpSession.h"
#include "report/ReplaceFile.h"
#include "report/RowTables.h"
#include "report/XlsxExport.h"
#include "run/AnalysisExport.h"
#include "run/HeadlessSearch.h"
#include "run/ReportExport.h"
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

Several addresses, or a list of them in --shops FILE, are analysed one after
another with a pause between them, each with its own report in --out; --json,
--csv, --xlsx and --analysis then name folders, which get one file per shop
named after its host (a.taobao.com.json). A shop that fails does not stop the
others; one line per shop at the end says how it ended.)";

constexpr const char* SearchFooter =
    R"(Progress (pages walked, then items harvested as n/total) goes to standard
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
  6  of several shops, at least one did not complete (see its line))";

void declare(CLI::App& app, CliOptions& options) {
    app.footer(SearchFooter);
    AddCookiesOption(app, options.cookiesFile);
    AddOutputOptions(app, options.outFolder, options.jsonFile, options.csvFile, options.xlsxFile, options.analysisFile);
    AddQuietOption(app, options.quiet);
    app.add_option("--shops", options.shopsFile,
                   "analyse every shop listed in FILE, one address a line (\"#\" starts a comment), after any "
                   "SHOP_ADDRESS given")
        ->type_name("FILE")
        ->check(CLI::Validator(
            [](std::string& value) { return value.empty() ? std::string("needs a value") : std::string(); }, "",
            "NOT EMPTY"));
    app.add_option("--pause", options.pauseSeconds, "seconds to wait between two shops (default 10)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0, 86400).description(""));
    app.add_option("SHOP_ADDRESS", options.shopAddresses, "the shop's home page address; several: one after another");
    app.callback([&options] {
        if (options.shopAddresses.empty() && options.shopsFile.empty())
            throw CLI::RequiredError("SHOP_ADDRESS (or --shops FILE)");
        options.shopAddress = options.shopAddresses.empty() ? std::string() : options.shopAddresses.front();
    });
}

bool writeOutput(const std::string& file, const std::string& bytes, const char* what, CliProgress& progress,
                 std::FILE* out) {
    if (file == "-") {
        progress.Finish();
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
        if (!ok) progress.Message(std::string("cannot write the ") + what + " to standard output");
        return ok;
    }
    const WriteResult written = ReplaceFile(file, bytes);
    if (!written.ok) progress.Message(std::string("cannot write the ") + what + " file " + file + ": " + written.error);
    return written.ok;
}

// "; 3 of 40 result-page requests got no answer", or nothing when all were answered.
std::string unanswered(const FetchTally& tally, const std::string& what) {
    if (tally.unanswered == 0) return {};
    return "; " + std::to_string(tally.unanswered) + " of " + std::to_string(tally.asked) + " " + what +
           " requests got no answer (the marketplace or the network failed)";
}

CliExit search(const CliOptions& options, CliProgress& progress, const CliContext& context, SearchSummary& summary) {
    const std::string started = history::HistoryTimestampNow();
    auto session = std::make_shared<HttpSession>(context.fetchSettings);
    // The cookies the run was given stand for the user's login. Where the
    // desktop program deletes its cookies (a new capture, a walker clearing the
    // browser), a headless run goes back to exactly these: it has no other way
    // to log in. They are read once; the file may be a pipe.
    GivenCookies cookies;
    if (!options.cookiesFile.empty()) {
        GivenCookies::ReadResult read = GivenCookies::Read(options.cookiesFile);
        if (!read.error.empty()) {
            progress.Message("cannot read the cookies file " + options.cookiesFile + ": " + read.error);
            return CliExit::Failed;
        }
        cookies = std::move(read.cookies);
        cookies.LoadInto(session->Cookies());
        progress.Status("cookies loaded: " + std::to_string(cookies.Count()));
    }
    std::error_code ignored;
    if (!std::filesystem::is_directory(options.outFolder, ignored)) {
        progress.Message("the output folder " + options.outFolder + " does not exist or is not a folder");
        return CliExit::Failed;
    }

    // Outputs that are one file are refused before any request. An address the
    // search will refuse is left to the search, which says why.
    const std::string typed = Utf8ToGbk(options.shopAddress);
    if (const LaunchDecision launch = DecideLaunch(typed); launch.accepted) {
        if (const std::optional<std::string> clash = CheckOutputPaths(options, launch.baseAddress)) {
            progress.Message(*clash);
            return CliExit::Failed;
        }
    }

    auto window = std::make_shared<ConsoleWindow>(progress);
    RunServices services;
    services.session = session;
    services.clearBrowserCache = [&cookies, session](CacheMode mode) {
        if (mode == CacheMode::Cookies) cookies.ResetStore(session->Cookies());
    };
    SearchRun run(window, std::move(services));
    run.AddObserver(window.get());

    HeadlessHooks hooks;
    hooks.recapturing = [&progress](std::string_view searchUrl) {
        progress.Status("search page redirected to " + GbkToUtf8(searchUrl) + ", capturing again");
    };
    const HeadlessOutcome outcome = RunHeadless(run, typed, {}, hooks);
    const std::string searchUrl = GbkToUtf8(outcome.searchUrl);
    switch (outcome.kind) {
    case HeadlessOutcome::Kind::Rejected:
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
                         unanswered(run.WalkTally(), "result-page"));
        return CliExit::SearchFailed;
    case HeadlessOutcome::Kind::Stopped:
    case HeadlessOutcome::Kind::Harvested:
        break;
    }
    progress.Finish();

    const std::vector<ResultCells> rows = run.Results().CellRows();
    const FetchTally walk = run.WalkTally();
    const FetchTally harvest = run.HarvestTally();
    const FetchFunction fetch = [&session](std::string_view address) { return session->FetchBytes(address); };
    const ReportOutcome report =
        ExportReport(rows, run.State().BaseAddress(), options.outFolder, fetch, ReportClashCheck(options));
    if (report.status == ReportOutcome::Status::Refused) {
        progress.Message(report.error);
        return CliExit::Failed;
    }
    if (report.status == ReportOutcome::Status::NothingToSave) {
        progress.Message(GbkToUtf8(ReportOutcomeMessage(report)));
        progress.Message("the search found no item: " + GbkToUtf8(run.Ending().reason) +
                         unanswered(walk, "result-page"));
        return CliExit::SearchFailed;
    }
    if (report.status == ReportOutcome::Status::WriteFailed) progress.Message(GbkToUtf8(ReportOutcomeMessage(report)));

    // A run that lost answers on the way still saves what it has, and says what is missing.
    if (walk.withoutItems > 0)
        progress.Message("warning: the list may miss items: " + std::to_string(walk.withoutItems) + " of " +
                         std::to_string(walk.asked) + " result pages fetched held no item" +
                         unanswered(walk, "result-page"));
    const auto withoutPage = std::count_if(
        rows.begin(), rows.end(), [](const ResultCells& row) { return row[ColumnSlot(ResultColumn::Title)].empty(); });
    if (withoutPage > 0)
        progress.Message("warning: " + std::to_string(withoutPage) + " of " + std::to_string(rows.size()) +
                         " items came without their item page (removed, blocked, or the login ran out): their "
                         "rows hold only the number and the address" +
                         unanswered(harvest, "item-page and service"));
    else if (harvest.unanswered > 0)
        progress.Message("warning: some values may be missing" + unanswered(harvest, "item-page and service"));

    bool ok = report.status == ReportOutcome::Status::Written;
    summary.rows = static_cast<int>(rows.size());
    if (ok) {
        summary.reportPath = report.path;
        progress.Status("report written: " + report.path);
    }
    if (!options.jsonFile.empty())
        ok = writeOutput(options.jsonFile, RowsToJson(rows), "JSON", progress, context.out) && ok;
    if (!options.csvFile.empty())
        ok = writeOutput(options.csvFile, RowsToCsv(rows), "CSV", progress, context.out) && ok;
    if (!options.xlsxFile.empty()) {
        const XlsxResult book = RowsToXlsx(rows);
        if (!book.ok()) progress.Message("cannot write the XLSX file " + options.xlsxFile + ": " + book.error);
        ok = book.ok() && writeOutput(options.xlsxFile, book.bytes, "XLSX", progress, context.out) && ok;
    }
    if (!options.analysisFile.empty()) {
        const RunEnd ending = run.Ending();
        const std::string status(RunStatusName(ending.status));
        const AnalysisRun about{GbkToUtf8(report.name.title), GbkToUtf8(run.State().BaseAddress()), started, status,
                                status == "complete" ? std::string() : GbkToUtf8(ending.reason)};
        const AnalysisGathered analysis = GatherAnalysis(about, run.Results().Rows(), nullptr, std::nullopt);
        ok = writeOutput(options.analysisFile, RenderAnalysisPage(analysis.input), "analysis page", progress,
                         context.out) &&
             ok;
    }
    return ok ? CliExit::Done : CliExit::Failed;
}

// Every shop of the command line and of --shops, one after the other.
CliExit searchShops(const CliOptions& options, CliProgress& progress, const CliContext& context) {
    std::string listed;
    for (const std::string& address : options.shopAddresses)
        listed += address + "\n";
    if (!options.shopsFile.empty()) {
        const ShopList file = ReadShopList(options.shopsFile);
        if (!file.error.empty()) {
            progress.Message(file.error);
            return CliExit::Failed;
        }
        for (const std::string& address : file.addresses)
            listed += address + "\n";
    }
    const std::vector<std::string> shops = ParseShopList(listed).addresses;
    if (const std::optional<std::string> refusal = CheckBatchOutputs(options)) {
        progress.Message(*refusal);
        return CliExit::Failed;
    }
    std::vector<ShopEnding> endings;
    for (std::size_t i = 0; i < shops.size(); ++i) {
        if (i > 0 && options.pauseSeconds > 0) std::this_thread::sleep_for(std::chrono::seconds(options.pauseSeconds));
        progress.Status("shop " + std::to_string(i + 1) + " of " + std::to_string(shops.size()) + ": " + shops[i]);
        ShopEnding ending;
        ending.address = shops[i];
        ending.exit = search(ShopOptions(options, shops[i]), progress, context, ending.summary);
        progress.Finish();
        endings.push_back(std::move(ending));
    }
    const auto complete = std::count_if(endings.begin(), endings.end(),
                                        [](const ShopEnding& ending) { return ending.exit == CliExit::Done; });
    progress.Message(std::to_string(complete) + " of " + std::to_string(endings.size()) + " shops complete:");
    for (const ShopEnding& ending : endings)
        progress.Message("  " + ShopEndingLine(ending));
    return complete == static_cast<std::ptrdiff_t>(endings.size()) ? CliExit::Done : CliExit::ShopsFailed;
}

}  // namespace

ParsedOptions ParseCliOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    CliOptions options;
    CLI::App app;
    app.set_help_flag("-h,--help");
    declare(app, options);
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
    return SearchCommand().Help();
}

SearchCommand::SearchCommand() : Command("search", SearchDescription) {}

void SearchCommand::DeclareOptions(CLI::App& app) {
    declare(app, m_options);
}

int SearchCommand::Execute(const CliContext& context) {
    CliProgress progress(context.err, context.errIsTerminal, m_options.quiet);
    if (m_options.shopsFile.empty() && m_options.shopAddresses.size() == 1) {
        SearchSummary summary;
        return static_cast<int>(search(m_options, progress, context, summary));
    }
    return static_cast<int>(searchShops(m_options, progress, context));
}

}  // namespace rongfan
