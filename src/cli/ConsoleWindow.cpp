/*
 * Passes status texts and messages on to the progress output as UTF-8, and turns run progress into
 * one updating line whose wording follows the last phase reported.
 */
#include "cli/ConsoleWindow.h"

#include <string>

#include "text/Gbk.h"

namespace rongfan {

void ConsoleWindow::SetStatus(std::string_view text) {
    m_progress.Status(GbkToUtf8(text));
}

void ConsoleWindow::ShowMessage(std::string_view text) {
    m_progress.Message(GbkToUtf8(text));
}

void ConsoleWindow::OnPhase(RunPhase phase) {
    m_phase = phase;
}

void ConsoleWindow::OnProgress(const RunProgress& progress) {
    // Progress in any other phase, such as Launched before the first OnPhase, prints nothing.
    if (m_phase.load() == RunPhase::Walk) {
        m_progress.Update("pages walked: " + std::to_string(progress.pagesWalked));
    } else if (m_phase.load() == RunPhase::Harvest) {
        m_progress.Update("items harvested: " + std::to_string(progress.itemsDone) + "/" +
                          std::to_string(progress.itemsTotal));
    }
}

}  // namespace rongfan
