#include "report/CsvField.h"

#include <string_view>

namespace rongfan {
namespace {

bool isPlainNumber(const std::string& text) {
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            digits = true;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// Cell texts come from marketplace pages. A spreadsheet program runs a field
// that begins with "=", "+", "-" or "@" as a formula, so such a field (unless
// it is a plain number) is written with a leading apostrophe and stays text.
bool looksLikeFormula(const std::string& text) {
    return !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos &&
           !isPlainNumber(text);
}

}  // namespace

void AppendCsvField(std::string& out, const std::string& utf8) {
    const std::string field = looksLikeFormula(utf8) ? "'" + utf8 : utf8;
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace rongfan
