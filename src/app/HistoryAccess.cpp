/*
 * Reads the history file for the window. It opens a store, or is handed one, and turns the store's
 * runs and rows into the window's own types, passing on any failure as the store's Chinese error
 * text. An old run becomes a SearchState filled the way a harvest leaves it. The baseline for
 * change marks is the first complete earlier run of the same shop.
 */
#include "app/HistoryAccess.h"

#include <QDateTime>
#include <filesystem>

#include "run/RunRecorder.h"
#include "text/Gbk.h"

namespace rongfan {

HistoryRead OpenHistory(const std::string& file) {
    HistoryRead read;
    std::error_code missing;
    // exists with an error code returns false on any failure, so a path that cannot be checked
    // counts as an empty history with no problem text.
    if (!std::filesystem::exists(file, missing)) return read;
    auto opened = history::HistoryStore::Open(file);
    if (!opened) {
        read.problem = QString::fromStdString(opened.error().chinese);
        return read;
    }
    read.store = std::move(*opened);
    return read;
}

std::shared_ptr<SearchState> LoadRunRows(history::HistoryStore& store, std::int64_t run, QString& problem) {
    auto info = store.FindRun(run);
    if (!info) {
        problem = QString::fromStdString(info.error().chinese);
        return nullptr;
    }
    auto rows = store.RunRows(run);
    if (!rows) {
        problem = QString::fromStdString(rows.error().chinese);
        return nullptr;
    }
    auto state = std::make_shared<SearchState>();
    state->SetBaseAddress(info->shopBase);
    // Any kind other than Tmall is treated as a Taobao shop, both here and for the market of the
    // item keys.
    state->SetKind(info->kind == history::ShopKind::Tmall ? ShopKind::TmallShop : ShopKind::TaobaoShop);
    const Market market = info->kind == history::ShopKind::Tmall ? Market::Tmall : Market::Taobao;
    ResultTable& table = state->Results();
    for (const history::RecordedRow& recorded : *rows) {
        // Cells are stored in UTF-8 and turned back into GBK. Each recorded row must hold at least
        // ResultColumnCount cells: the first goes to AppendRow with the key, and the rest go to
        // SetCell.
        const int row = table.AppendRow(Utf8ToGbk(recorded.cells[0]), ItemKey{market, recorded.key});
        for (int column = 1; column < ResultColumnCount; ++column)
            table.SetCell(row, column, Utf8ToGbk(recorded.cells[static_cast<std::size_t>(column)]));
        table.FinishRow(row);
    }
    return state;
}

std::shared_ptr<ChangeBaseline> LoadBaseline(history::HistoryStore& store, std::string_view shopBase,
                                             std::string_view before) {
    auto runs = store.ListRuns(shopBase);
    if (!runs) return nullptr;
    for (const history::RunInfo& run : *runs) {
        // Runs are checked in the order ListRuns gives them, and the first complete one that
        // started earlier wins. Start times are compared as text, so both sides must be written in
        // the same time format.
        if (run.status != history::RunStatus::Complete || !(run.started < before)) continue;
        auto rows = store.RunRows(run.id);
        // If reading the rows fails, the function gives up instead of trying an older run.
        if (!rows) return nullptr;
        auto baseline = std::make_shared<ChangeBaseline>();
        baseline->run = run.id;
        baseline->started = QString::fromStdString(run.started);
        for (const history::RecordedRow& recorded : *rows) {
            // An item listed twice counts at its first place, as the changes do.
            baseline->items.try_emplace(recorded.key, RecordedNumbers(recorded));
        }
        return baseline;
    }
    return nullptr;
}

QString StatusText(history::RunStatus status) {
    switch (status) {
    case history::RunStatus::Running:
        return QStringLiteral("进行中");
    case history::RunStatus::Complete:
        return QStringLiteral("完整");
    case history::RunStatus::Partial:
        return QStringLiteral("未完成");
    case history::RunStatus::Blocked:
        return QStringLiteral("被拦截");
    case history::RunStatus::Failed:
        return QStringLiteral("失败");
    }
    // Reached only for a value outside the listed statuses, and shows nothing.
    return {};
}

QString LocalTimeShown(const std::string& utc) {
    QDateTime time = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODate);
    // A time that Qt cannot parse as ISO is shown as it was stored.
    if (!time.isValid()) return QString::fromStdString(utc);
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace rongfan
