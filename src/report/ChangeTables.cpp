#include "report/ChangeTables.h"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "report/CsvField.h"
#include "search/Columns.h"

namespace rongfan {
namespace {

using Json = nlohmann::ordered_json;
using history::ChangedItem;
using history::HistoryCell;
using history::RecordedRow;

// The watched cells in the order every table lists them, with their keys.
struct Watched {
    const char* key;
    HistoryCell cell;
};
constexpr std::array<Watched, 5> WatchedCells{{{"price", HistoryCell::Price},
                                               {"collections", HistoryCell::Collections},
                                               {"deals30", HistoryCell::Deals30},
                                               {"received30", HistoryCell::Received30},
                                               {"reviews", HistoryCell::Reviews}}};

// The old and new text of a watched cell of a changed item, when it differs.
std::optional<std::pair<std::string, std::string>> Difference(const ChangedItem& item, HistoryCell cell) {
    const auto texts = [](const auto& change) -> std::optional<std::pair<std::string, std::string>> {
        if (!change) return std::nullopt;
        return std::pair{change->oldText, change->newText};
    };
    switch (cell) {
    case HistoryCell::Price:
        return texts(item.price);
    case HistoryCell::Collections:
        return texts(item.collections);
    case HistoryCell::Deals30:
        return texts(item.deals30);
    case HistoryCell::Received30:
        return texts(item.received30);
    case HistoryCell::Reviews:
        return texts(item.reviews);
    default:
        return std::nullopt;
    }
}

Json RowJson(const RecordedRow& row) {
    Json object = Json::object();
    for (std::size_t column = 0; column < row.cells.size(); ++column)
        object[std::string(ResultColumns()[column].key)] = row.cells[column];
    object["key"] = row.key;
    return object;
}

Json RunJson(const history::RunInfo& run) {
    Json object = Json::object();
    object["run"] = run.id;
    object["started"] = run.started;
    return object;
}

std::string Dump(const Json& json) {
    // Texts that are not UTF-8 came in from another program's writes; they are replaced, not refused.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void CsvLine(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        AppendCsvField(out, fields[i]);
    }
    out += "\r\n";
}

std::vector<std::string> RowFields(const char* change, const RecordedRow& row, bool asNew) {
    std::vector<std::string> fields{change, row.key, row.cell(HistoryCell::Title), row.cell(HistoryCell::Url)};
    for (const Watched& watched : WatchedCells) {
        fields.push_back(asNew ? "" : row.cell(watched.cell));
        fields.push_back(asNew ? row.cell(watched.cell) : "");
    }
    return fields;
}

}  // namespace

std::string ChangesToJson(const ChangeReport& report) {
    Json json = Json::object();
    json["shop"] = report.shop;
    json["from"] = RunJson(report.from);
    json["to"] = RunJson(report.to);
    Json added = Json::array();
    for (const RecordedRow& row : report.changes.added)
        added.push_back(RowJson(row));
    json["new"] = std::move(added);
    Json removed = Json::array();
    for (const RecordedRow& row : report.changes.removed)
        removed.push_back(RowJson(row));
    json["removed"] = std::move(removed);
    Json changed = Json::array();
    for (const ChangedItem& item : report.changes.changed) {
        Json object = Json::object();
        object["key"] = item.key;
        object["title"] = item.title;
        object["url"] = item.url;
        for (const Watched& watched : WatchedCells)
            if (const auto difference = Difference(item, watched.cell))
                object[watched.key] = Json::array({difference->first, difference->second});
        changed.push_back(std::move(object));
    }
    json["changed"] = std::move(changed);
    return Dump(json);
}

std::string ChangesToCsv(const ChangeReport& report) {
    std::string out = "\xEF\xBB\xBF";
    std::vector<std::string> header{"change", "key", "title", "url"};
    for (const Watched& watched : WatchedCells) {
        header.push_back(std::string("old ") + watched.key);
        header.push_back(std::string("new ") + watched.key);
    }
    CsvLine(out, header);
    for (const RecordedRow& row : report.changes.added)
        CsvLine(out, RowFields("new", row, true));
    for (const RecordedRow& row : report.changes.removed)
        CsvLine(out, RowFields("removed", row, false));
    for (const ChangedItem& item : report.changes.changed) {
        std::vector<std::string> fields{"changed", item.key, item.title, item.url};
        for (const Watched& watched : WatchedCells) {
            const auto difference = Difference(item, watched.cell);
            fields.push_back(difference ? difference->first : "");
            fields.push_back(difference ? difference->second : "");
        }
        CsvLine(out, fields);
    }
    return out;
}

std::string ChangesToText(const ChangeReport& report) {
    const history::RunChanges& changes = report.changes;
    std::string out = report.shop + ": run " + std::to_string(report.from.id) + " (" + report.from.started +
                      ") to run " + std::to_string(report.to.id) + " (" + report.to.started + ")\n";
    out += std::to_string(changes.added.size()) + " new, " + std::to_string(changes.removed.size()) + " removed, " +
           std::to_string(changes.changed.size()) + " changed (" + std::to_string(changes.priceChanged) +
           " in price)\n";
    const auto item = [&out](char mark, const std::string& key, const std::string& price, const std::string& title) {
        out += "  ";
        out += mark;
        out += ' ' + key + "  " + price + "  " + title + "\n";
    };
    if (!changes.added.empty()) out += "\nnew:\n";
    for (const RecordedRow& row : changes.added)
        item('+', row.key, row.cell(HistoryCell::Price), row.cell(HistoryCell::Title));
    if (!changes.removed.empty()) out += "\nremoved:\n";
    for (const RecordedRow& row : changes.removed)
        item('-', row.key, row.cell(HistoryCell::Price), row.cell(HistoryCell::Title));
    if (!changes.changed.empty()) out += "\nchanged:\n";
    for (const ChangedItem& changed : changes.changed) {
        std::string what;
        for (const Watched& watched : WatchedCells) {
            const auto difference = Difference(changed, watched.cell);
            if (!difference) continue;
            if (!what.empty()) what += ", ";
            what += std::string(watched.key) + " " + difference->first + " -> " + difference->second;
        }
        item('~', changed.key, what, changed.title);
    }
    return out;
}

}  // namespace rongfan
