/*
 * Links the CLI commands to the history store. It chooses the history file, cleans a typed address
 * through the search's own DecideLaunch (converting UTF-8 to GBK and back around it), and opens
 * the store for reading. It also attaches a RunRecorder to a search run as an observer.
 * ReportChangesSincePrevious then reads the run id and store that this recorder holds.
 */
#include "cli/CliHistory.h"

#include <filesystem>

#include "capture/ShopAddress.h"
#include "history/ChangesSince.h"
#include "history/HistoryPath.h"
#include "text/Gbk.h"

namespace rongfan {

std::string HistoryFilePath(const std::string& databaseFile) {
    return databaseFile.empty() ? history::DefaultHistoryPath() : databaseFile;
}

std::optional<std::string> CleanShopAddress(std::string_view typed) {
    const LaunchDecision launch = DecideLaunch(Utf8ToGbk(typed));
    if (!launch.accepted) return std::nullopt;
    return GbkToUtf8(launch.baseAddress);
}

OpenedHistory OpenHistory(const std::string& path, const CliContext& context, CliProgress& progress) {
    OpenedHistory opened;
    std::error_code error;
    // Only a file that surely does not exist counts as missing. When the existence test itself
    // fails, the open is still attempted, so its refusal gets reported.
    if (!std::filesystem::exists(path, error) && !error) {
        opened.missing = true;
        return opened;
    }
    auto store = history::HistoryStore::Open(path, context.historyOptions);
    if (!store) {
        progress.Message(store.error().english);
        return opened;
    }
    opened.store = std::move(store.value());
    return opened;
}

std::shared_ptr<RunRecorder> RecordRun(SearchRun& run, const std::string& path, const CliContext& context,
                                       CliProgress& progress) {
    RecorderSettings settings;
    settings.databasePath = path;
    settings.storeOptions = context.historyOptions;
    settings.cpuNanoseconds = context.historyCpu;
    auto recorder = std::make_shared<RunRecorder>(run.SharedState(), std::move(settings));
    // The handler holds `progress` by reference, so `progress` must outlive every call the
    // recorder makes to it.
    recorder->SetTroubleHandler([&progress](const history::HistoryError& error) {
        progress.Message("history is off for this run: " + error.english);
    });
    run.AddObserver(recorder);
    return recorder;
}

void ReportChangesSincePrevious(RunRecorder& recorder, CliProgress& progress) {
    const CpuSpan span(recorder.CpuCounter());
    const std::optional<std::int64_t> run = recorder.RunId();
    const std::shared_ptr<history::HistoryStore> store = recorder.Store();
    // Nothing is said when the recorder holds no run id or no store.
    if (!run || !store) return;
    const auto since = history::ChangeCountsSincePreviousRun(*store, *run);
    if (!since) {
        progress.Message("cannot compare this run with the shop's earlier runs: " + since.error().english);
        return;
    }
    // An empty result and a run that is not complete both end without a status line.
    if (!*since || (*since)->run.status != history::RunStatus::Complete) return;
    const history::ChangeCounts& counts = (*since)->counts;
    progress.Status("since run " + std::to_string((*since)->previous.id) + " (" + (*since)->previous.started +
                    "): " + std::to_string(counts.added) + " new, " + std::to_string(counts.removed) + " removed, " +
                    std::to_string(counts.priceChanged) + " changed in price");
}

}  // namespace rongfan
