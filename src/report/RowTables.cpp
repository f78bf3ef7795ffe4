/*
 * Turns result rows into JSON or CSV text. Each GBK cell is converted to UTF-8, and the column
 * keys and titles come from ResultColumns() in column order. Both writers walk every row and every
 * one of the ResultColumnCount columns.
 */
#include "report/RowTables.h"

#include <nlohmann/json.hpp>

#include "report/CsvField.h"
#include "text/Gbk.h"

namespace rongfan {

std::string RowsToJson(const std::vector<ResultCells>& rows) {
    // ordered_json keeps keys in the order they are inserted, so each object lists its fields in
    // column order rather than sorted by name.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const ResultCells& cells : rows) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (int column = 0; column < ResultColumnCount; ++column)
            object[std::string(ResultColumns()[static_cast<std::size_t>(column)].key)] =
                GbkToUtf8(cells[static_cast<std::size_t>(column)]);
        array.push_back(std::move(object));
    }
    // The conversion already replaced what is not GBK; the handler only guards the dump.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string RowsToCsv(const std::vector<ResultCells>& rows) {
    // The UTF-8 byte-order mark lets spreadsheet programs read the file as UTF-8 rather than as a
    // local code page.
    std::string out = "\xEF\xBB\xBF";
    for (int column = 0; column < ResultColumnCount; ++column) {
        if (column > 0) out += ',';
        AppendCsvField(out, std::string(ResultColumns()[static_cast<std::size_t>(column)].title));
    }
    out += "\r\n";
    for (const ResultCells& cells : rows) {
        for (int column = 0; column < ResultColumnCount; ++column) {
            if (column > 0) out += ',';
            // AppendCsvField does the quoting and the formula guard; this loop only supplies each
            // cell already converted to UTF-8.
            AppendCsvField(out, GbkToUtf8(cells[static_cast<std::size_t>(column)]));
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace rongfan
