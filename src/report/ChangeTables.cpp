/*
 * Writes a ChangeReport in three forms: JSON, CSV and plain text. WatchedCells fixes the five
 * watched cells and their keys in one order for all three, and Difference reads a changed item's
 * old and new text for any of them. The JSON is assembled by hand item by item, with Dump,
 * AppendJsonText and the member helpers keeping the layout a two-space ordered_json dump would
 * give, so the output reads as if the whole document had been dumped at once.
 */
#include "report/ChangeTables.h"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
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
std::optional<std::pair<std::string_view, std::string_view>> Difference(const ChangedItem& item, HistoryCell cell) {
    // An absent change means the cell did not differ; a present one yields views into the item's
    // own strings, valid as long as the item is.
    const auto texts = [](const auto& change) -> std::optional<std::pair<std::string_view, std::string_view>> {
        if (!change) return std::nullopt;
        return std::pair<std::string_view, std::string_view>{change->oldText, change->newText};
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
    // Cells outside the watched five, such as the title, never report a difference.
    default:
        return std::nullopt;
    }
}

// A run becomes an object with "run" before "started", since ordered_json keeps insertion order.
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
    // A dump that spans lines gets two more spaces per depth after each newline; at depth 1 a run
    // object's members move from two to four spaces and its closing brace to two, under the key
    // that holds it. A one-line value, such as the shop string, is returned as it is.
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

// Whether `text` is well-formed UTF-8 that a JSON string holds as it is: no
// quote, backslash or control character to escape.
bool PlainJsonText(std::string_view text) {
    const auto* byte = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = byte + text.size();
    while (byte < end) {
        const unsigned char lead = *byte;
        if (lead < 0x80) {
            if (lead < 0x20 || lead == '"' || lead == '\\') return false;
            ++byte;
            continue;
        }
        // The ranges of the second byte that keep a sequence short, in range
        // and off the surrogates; further bytes are 80..BF.
        std::size_t length = 0;
        // After 0xE0 the second byte must be A0..BF, which rules out overlong forms; after 0xED at
        // most 9F, which keeps out the surrogates; 0xF0 needs at least 90 and 0xF4 at most 8F,
        // which bound four-byte sequences to the Unicode range. Leads C0, C1, F5 and above, and
        // bare continuation bytes, fail.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The length check comes before byte[1] is read, so a sequence cut off by the end of the
        // text is refused without reading past it. E4 BB B7, for example, passes: length 3, second
        // byte BB inside 80..BF, third byte B7 too.
        if (static_cast<std::size_t>(end - byte) < length || byte[1] < low || byte[1] > high) return false;
        for (std::size_t i = 2; i < length; ++i)
            if (byte[i] < 0x80 || byte[i] > 0xBF) return false;
        byte += length;
    }
    return true;
}

// A JSON string as a document dump writes it: plain texts as they are, the
// rest (escapes, bytes that are not UTF-8) through the library that writes
// the dump, so both spell them alike.
void AppendJsonText(std::string& out, std::string_view text) {
    // Plain texts are copied between quotes without building a JSON value; anything else goes
    // through the library, compact, with invalid bytes replaced as in Dump.
    if (PlainJsonText(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `"name": ` at the indent of a member of an element of one of the arrays.
void AppendMemberName(std::string& out, std::string_view name, bool first) {
    // The first member opens the element's brace; members sit at six spaces inside elements at
    // four.
    out += first ? "{\n      \"" : ",\n      \"";
    out += name;
    out += "\": ";
}

void AppendRow(std::string& out, const RecordedRow& row) {
    for (std::size_t column = 0; column < row.cells.size(); ++column) {
        // Member names come from ResultColumns by position, so the cells are written in column
        // order under the column keys.
        AppendMemberName(out, ResultColumns()[column].key, column == 0);
        AppendJsonText(out, row.cells[column]);
    }
    // After the nine cells, never first.
    AppendMemberName(out, "key", false);
    AppendJsonText(out, row.key);
    out += "\n    }";
}

void AppendChanged(std::string& out, const ChangedItem& item) {
    // key, title and url are always written; a watched cell appears only when it changed, as a
    // two-element array of old then new text at eight spaces.
    AppendMemberName(out, "key", true);
    AppendJsonText(out, item.key);
    AppendMemberName(out, "title", false);
    AppendJsonText(out, item.title);
    AppendMemberName(out, "url", false);
    AppendJsonText(out, item.url);
    for (const Watched& watched : WatchedCells) {
        const auto difference = Difference(item, watched.cell);
        if (!difference) continue;
        AppendMemberName(out, watched.key, false);
        out += "[\n        ";
        AppendJsonText(out, difference->first);
        out += ",\n        ";
        AppendJsonText(out, difference->second);
        out += "\n      ]";
    }
    out += "\n    }";
}

void CsvLine(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        AppendCsvField(out, fields[i]);
    }
    // Each line ends with CR LF, the last one included.
    out += "\r\n";
}

// A new row fills only the "new" column of each watched pair and a removed row only the "old" one;
// an added row with price "12.00" gives "" then "12.00" for old and new price.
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
    // Written item by item in the layout one document dump would give: the
    // document of a 10,000-item comparison costs more to build than to write.
    std::string out = "{\n  \"shop\": " + Dump(Json(report.shop), 1) +
                      ",\n  \"from\": " + Dump(RunJson(report.from), 1) + ",\n  \"to\": " + Dump(RunJson(report.to), 1);
    const history::RunChanges& changes = report.changes;
    // The reserve is only an estimate of a few hundred bytes per item, to spare reallocations.
    out.reserve(out.size() + 400 * (changes.added.size() + changes.removed.size()) + 200 * changes.changed.size());
    const auto array = [&out](const char* key, const auto& items, const auto& append) {
        out += ",\n  \"";
        out += key;
        out += "\": ";
        // An empty array is written as "[]" on its key's line, as the dump writes it; elements go
        // at four spaces with commas between them.
        if (items.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < items.size(); ++i) {
            out += "    ";
            append(out, items[i]);
            out += i + 1 < items.size() ? ",\n" : "\n";
        }
        out += "  ]";
    };
    array("new", changes.added, AppendRow);
    array("removed", changes.removed, AppendRow);
    array("changed", changes.changed, AppendChanged);
    out += "\n}\n";
    return out;
}

std::string ChangesToCsv(const ChangeReport& report) {
    std::string out = "\xEF\xBB\xBF";
    // The header has 4 + 10 = 14 columns: change, key, title and url, then old and new for each
    // watched cell in WatchedCells order; every data line below has the same count.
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
            // A watched cell that did not change leaves both its columns empty.
            fields.emplace_back(difference ? difference->first : std::string_view());
            fields.emplace_back(difference ? difference->second : std::string_view());
        }
        CsvLine(out, fields);
    }
    return out;
}

std::string ChangesToText(const ChangeReport& report) {
    const history::RunChanges& changes = report.changes;
    std::string out = report.shop + ": run " + std::to_string(report.from.id) + " (" + report.from.started +
                      ") to run " + std::to_string(report.to.id) + " (" + report.to.started + ")\n";
    // The third figure counts every changed item, whatever cell changed; the figure in parentheses
    // is priceChanged.
    out += std::to_string(changes.added.size()) + " new, " + std::to_string(changes.removed.size()) + " removed, " +
           std::to_string(changes.changed.size()) + " changed (" + std::to_string(changes.priceChanged) +
           " in price)\n";
    // Each item line is the mark (+ new, - removed, ~ changed), the key, a middle field and the
    // title, separated by two spaces.
    const auto item = [&out](char mark, const std::string& key, const std::string& price, const std::string& title) {
        out += "  ";
        out += mark;
        out += ' ';
        out += key;
        out += "  ";
        out += price;
        out += "  ";
        out += title;
        out += '\n';
    };
    if (!changes.added.empty()) out += "\nnew:\n";
    for (const RecordedRow& row : changes.added)
        item('+', row.key, row.cell(HistoryCell::Price), row.cell(HistoryCell::Title));
    if (!changes.removed.empty()) out += "\nremoved:\n";
    for (const RecordedRow& row : changes.removed)
        item('-', row.key, row.cell(HistoryCell::Price), row.cell(HistoryCell::Title));
    if (!changes.changed.empty()) out += "\nchanged:\n";
    // what is cleared and reused for each item. For a changed item the middle field lists each
    // difference as key, old text, arrow, new text, for example "price 12 -> 10, deals30 3 -> 5".
    std::string what;
    for (const ChangedItem& changed : changes.changed) {
        what.clear();
        for (const Watched& watched : WatchedCells) {
            const auto difference = Difference(changed, watched.cell);
            if (!difference) continue;
            if (!what.empty()) what += ", ";
            what += watched.key;
            what += ' ';
            what += difference->first;
            what += " -> ";
            what += difference->second;
        }
        item('~', changed.key, what, changed.title);
    }
    return out;
}

}  // namespace rongfan
