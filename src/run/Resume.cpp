/*
 * Converts between the engine's shop kinds and the history's, and turns a recorded run into a
 * ResumePlan: its shop, its item list and the rows it had finished, each text converted from UTF-8
 * to GBK. WhyNotResumable decides from a run's status and item count whether a resume makes sense;
 * ApplyResumePlan then puts the plan into a SearchRun's state so that only the missing items are
 * harvested.
 */
#include "run/Resume.h"

#include "run/SearchRun.h"
#include "text/Gbk.h"

namespace rongfan {

history::ShopKind HistoryKindOf(ShopKind kind) {
    // Any kind other than TaobaoShop maps to Tmall, and the reverse below maps anything but Taobao
    // to TmallShop.
    return kind == ShopKind::TaobaoShop ? history::ShopKind::Taobao : history::ShopKind::Tmall;
}

ShopKind ShopKindOf(history::ShopKind kind) {
    return kind == history::ShopKind::Taobao ? ShopKind::TaobaoShop : ShopKind::TmallShop;
}

history::HistoryResult<ResumePlan> LoadResumePlan(history::HistoryStore& store, std::int64_t run) {
    const auto info = store.FindRun(run);
    // The first failing query returns its error, and the later ones are not made.
    if (!info) return info.error();
    const auto items = store.RunItems(run);
    if (!items) return items.error();
    const auto rows = store.RunRows(run);
    if (!rows) return rows.error();

    ResumePlan plan;
    plan.run = run;
    plan.shopBase = Utf8ToGbk(info->shopBase);
    plan.kind = ShopKindOf(info->kind);
    plan.lines.reserve(items->size());
    for (const history::RunItem& item : *items)
        plan.lines.push_back(Utf8ToGbk(item.line));
    for (const history::RecordedRow& row : *rows) {
        // A row beyond the list cannot be placed; the harvest makes that item anew.
        if (row.position < 1 || row.position > static_cast<std::int64_t>(plan.lines.size())) continue;
        ResultCells cells;
        for (std::size_t cell = 0; cell < cells.size(); ++cell)
            cells[cell] = Utf8ToGbk(row.cells[cell]);
        // Keyed by item position, matching the numbering the harvest uses to skip positions.
        plan.finished.emplace(static_cast<int>(row.position), std::move(cells));
    }
    return plan;
}

std::optional<std::string> WhyNotResumable(const history::RunInfo& info) {
    const std::string run = "run " + std::to_string(info.id);
    switch (info.status) {
    case history::RunStatus::Complete:
        return run + " is complete: there is nothing left to harvest";
    case history::RunStatus::Running:
        return run + " is still being recorded by another program";
    case history::RunStatus::Failed:
        return run + " failed before its item list was made: search the shop again";
    case history::RunStatus::Partial:
    // Only these two statuses fall through to the item-list check.
    case history::RunStatus::Blocked:
        break;
    }
    // A partial or blocked run with no item list is refused all the same.
    if (!info.items) return run + " stopped before its item list was made: search the shop again";
    return std::nullopt;
}

void ApplyResumePlan(SearchRun& run, const ResumePlan& plan) {
    SearchState& state = run.State();
    state.SetBaseAddress(plan.shopBase);
    state.SetKind(plan.kind);
    // Cleared first, so the list is the plan's alone and line n stays item n.
    state.ItemIds().Clear();
    for (const std::string& line : plan.lines)
        state.ItemIds().AppendUnique(line);
    run.SetFinishedRows(plan.finished);
}

}  // namespace rongfan
