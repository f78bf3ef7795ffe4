#pragma once
// What a search and a resumed run share in rongfan-cli: the session that
// carries the given login, and the outputs written once the harvest is over
// (the HTML report, the warnings about what is missing, the JSON and CSV
// copies of the rows, and the run's record).
#include <memory>
#include <optional>

#include "cli/CliProgress.h"
#include "cli/Command.h"
#include "cli/SearchCommand.h"
#include "host/GivenCookies.h"
#include "run/RunRecorder.h"
#include "run/SearchRun.h"

namespace rongfan {

struct SearchSetup {
    std::shared_ptr<HttpSession> session;
    std::shared_ptr<GivenCookies> cookies;
    // The session, a cookie clearing that goes back to the given cookies, and
    // the harvest's workers.
    RunServices Services(int jobs, RefusalPauses refusalPauses) const;
};

// The session with the cookies file loaded, once the output folder is known
// to exist; nothing, after a message, when either fails.
std::optional<SearchSetup> PrepareSearch(const CliOptions& options, CliProgress& progress, const CliContext& context);

// "; 3 of 40 result-page requests got no answer (...)", or nothing when all were answered.
std::string UnansweredRequests(const FetchTally& tally, const std::string& what);

// Everything a run writes after its harvest, as the search writes it. The
// recorder (null without history) learns the report's title, and a complete
// run ends with its changes since the shop's last complete run. A run that
// ended at `wall` writes only its finished rows, says what it met, and exits
// Blocked. `started` (UTC, as the history writes times) dates the analysis
// page; `summary`, when given, learns what was written.
CliExit WriteRunOutputs(SearchRun& run, RunRecorder* recorder, const CliOptions& options, CliProgress& progress,
                        const CliContext& context, const std::optional<RunWall>& wall, const std::string& started,
                        SearchSummary* summary = nullptr);

}  // namespace rongfan
