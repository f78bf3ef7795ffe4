/*
 * Runs the resume command. It picks a run from the history (the id given, or the newest partial or
 * blocked one) and checks that the run can be resumed. It then prepares the search services and
 * checks the outputs as a search does, and reopens the run through a RunRecorder to get its resume
 * plan. ApplyResumePlan loads that plan into the SearchRun before Harvest, and WriteRunOutputs
 * writes the report and the copies. Every refusal before the harvest returns Failed.
 */
#include "cli/ResumeCommand.h"

#include <CLI/CLI.hpp>

#include "cli/CliHistory.h"
#include "cli/ConsoleWindow.h"
#include "cli/OutputPaths.h"
#include "cli/SearchSteps.h"
#include "cli/SharedOptions.h"
#include "run/Resume.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

constexpr const char* ResumeDescription =
    R"(Takes up a run that stopped early (partial: cut short, or its program ended;
blocked: stopped at a wall) under its own id: its item list is reused (no new
walk of the shop), the rows it had recorded are kept, and only the items
without a row are harvested. The run then ends complete, and the outputs are
written as the search writes them: the report, and the JSON and CSV copies of
all its rows. RUN is a run id (see rongfan-cli history); without it, the
newest partial or blocked run.)";

constexpr const char* ResumeFooter = R"(Exit status:
  0  the report was written
  1  bad options, no run to resume (or one that cannot be), a history file
     that cannot be used, an unreadable cookies file or output folder, two
     outputs that are one file, a failed write
  4  the run's item list holds nothing to save)";

}  // namespace

ResumeCommand::ResumeCommand() : Command("resume", ResumeDescription) {}

void ResumeCommand::DeclareOptions(CLI::App& app) {
    app.footer(ResumeFooter);
    AddDatabaseOption(app, m_options.databaseFile);
    AddCookiesOption(app, m_options.cookiesFile);
    AddOutputOptions(app, m_options.outFolder, m_options.jsonFile, m_options.csvFile, m_options.xlsxFile,
                     m_options.analysisFile);
    AddQuietOption(app, m_options.quiet);
    AddJobsOption(app, m_options.jobs);
    app.add_option("RUN", m_run, "the run to resume (default: the newest partial or blocked run)");
}

int ResumeCommand::Execute(const CliContext& context) {
    CliProgress progress(context.err, context.errIsTerminal, m_options.quiet);
    const auto failed = static_cast<int>(CliExit::Failed);
    const std::string path = HistoryFilePath(m_options.databaseFile);

    // Which run: read on a connection of its own, closed before the run is reopened.
    history::RunInfo info;
    {
        OpenedHistory opened = OpenHistory(path, context, progress);
        if (opened.missing) progress.Message("no history yet: " + path + " does not exist, so no run can be resumed");
        // Without a store, whether the file is missing or cannot be used, there is nothing to
        // resume.
        if (!opened.store) return failed;
        if (m_run) {
            auto found = opened.store->FindRun(*m_run);
            if (!found) {
                progress.Message(found.error().english);
                return failed;
            }
            info = found.value();
        } else {
            // The result separates a failed query (an error) from a history that has no partial or
            // blocked run (an empty value). Both stop the command, each with its own message.
            auto newest = opened.store->NewestUnfinishedRun();
            if (!newest) {
                progress.Message(newest.error().english);
                return failed;
            }
            if (!*newest) {
                progress.Message("no partial or blocked run to resume in " + path);
                return failed;
            }
            info = **newest;
        }
    }
    if (const std::optional<std::string> why = WhyNotResumable(info)) {
        progress.Message(*why);
        return failed;
    }

    std::optional<SearchSetup> setup = PrepareSearch(m_options, progress, context);
    if (!setup) return failed;
    // CheckOutputPaths takes the base address in GBK, as the search passes it, so the UTF-8
    // address from the history is converted first.
    if (const std::optional<std::string> clash = CheckOutputPaths(m_options, Utf8ToGbk(info.shopBase))) {
        progress.Message(*clash);
        return failed;
    }

    auto window = std::make_shared<ConsoleWindow>(progress);
    SearchRun run(window, setup->Services(m_options.jobs, context.refusalPauses));
    run.AddObserver(window.get());
    std::shared_ptr<RunRecorder> recorder = RecordRun(run, path, context, progress);
    // The run is reopened under its existing id. The plan's `lines` and `finished` give the counts
    // reported below, for example "12 of 40 items already harvested".
    auto plan = recorder->Reopen(info.id);
    if (!plan) {
        progress.Message("run " + std::to_string(info.id) + " cannot be resumed: " + plan.error().english);
        return failed;
    }
    // The plan is applied before Harvest, so the run knows which items already have a row.
    ApplyResumePlan(run, *plan);
    progress.Status("resuming run " + std::to_string(info.id) + " of " + info.shopBase + ": " +
                    std::to_string(plan->finished.size()) + " of " + std::to_string(plan->lines.size()) +
                    " items already harvested");
    run.Harvest();
    // Nobody is there to pass a wall: the run ends blocked again, resumable.
    const std::optional<RunWall> wall = run.Wall();
    if (wall) run.EndAtWall(RunStatus::Blocked);
    // The run's original start time is passed on, not the time of this resume. `wall` is set when
    // the harvest stopped at a wall.
    return static_cast<int>(WriteRunOutputs(run, recorder.get(), m_options, progress, context, wall, info.started));
}

}  // namespace rongfan
