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

// A value as it reads at `depth` of a document indented by two spaces.
std::string Dump(const Json& json, int depth) {
    // Texts that are not UTF-8 came in from another program's writes; they are replaced, not refused.
    std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace);
    if (depth == 0 || text.find('\n') == std::string::npos) return text;
    const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    std::size_t from = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; from = end + 1, end = text.find('\n', from)) {
        out.append(text, from, end + 1 - from);
        out += indent;
    }
    out.append(text, from, std::string::npos);
    return out;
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
    // Written value by value in the layout one document dump would give: the
    // document of a 10,000-item comparison costs more to build than to write.
    std::string out = "{\n  \"shop\": " + Dump(Json(report.shop), 1) +
                      ",\n  \"from\": " + Dump(RunJson(report.from), 1) + ",\n  \"to\": " + Dump(RunJson(report.to), 1);
    const auto array = [&out](const char* key, std::size_t count, const auto& element) {
        out += ",\n  \"";
        out += key;
        out += "\": ";
        if (count == 0) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < count; ++i) {
            out += "    ";
            out += Dump(element(i), 2);
            out += i + 1 < count ? ",\n" : "\n";
        }
        out += "  ]";
    };
    const history::RunChanges& changes = report.changes;
    array("new", changes.added.size(), [&](std::size_t i) { return RowJson(changes.added[i]); });
    array("removed", changes.removed.size(), [&](std::size_t i) { return RowJson(changes.removed[i]); });
    array("changed", changes.changed.size(), [&](std::size_t i) {
        const ChangedItem& item = changes.changed[i];
        Json object = Json::object();
        object["key"] = item.key;
        object["title"] = item.title;
        object["url"] = item.url;
        for (const Watched& watched : WatchedCells)
            if (const auto difference = Difference(item, watched.cell))
                object[watched.key] = Json::array({difference->first, difference->second});
        return object;
    });
    out += "\n}\n";
    return out;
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
