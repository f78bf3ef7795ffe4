/*
 * Writes result rows into a one-sheet .xlsx workbook with libxlsxwriter and returns the file's
 * bytes. RowsToXlsx makes a ScratchFolder for the workbook and libxlsxwriter's temporary files.
 * SheetWriter writes the header and then each row; RowsToXlsx then freezes the header, adds an
 * autofilter and sets column widths. Closing the workbook writes it to disk, after which the file
 * is read back. SheetWriter creates its formats once per workbook and decides per column whether a
 * cell becomes a number, a link or text; anything it cannot write as a number or link falls back
 * to text. The first libxlsxwriter error stops the work and becomes the result's message.
 */
#include "report/XlsxExport.h"

#include <xlsxwriter.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "report/MarkupText.h"
#include "search/ItemNumbers.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

namespace fs = std::filesystem;

// Excel's limits: characters in a cell, characters in a link, links in a sheet.
constexpr std::size_t MaxCellCharacters = 32767;
constexpr std::size_t MaxLinkLength = 2079;
constexpr int MaxLinksPerSheet = 65530;
// Above this a count no longer fits a spreadsheet's numbers exactly.
constexpr std::int64_t LargestExactCount = std::int64_t{1} << 53;
// Price formats keep the decimals the cell was written with, up to this many.
constexpr int MaxPriceDecimals = 4;

// A folder of its own for libxlsxwriter's file and its temporary files,
// removed with everything in it when the export ends.
class ScratchFolder {
public:
    // mkdtemp replaces the XXXXXX in place and creates the folder. If it fails, m_path stays
    // empty, and RowsToXlsx checks for that before writing anything.
    ScratchFolder() {
        std::error_code error;
        std::string pattern = (fs::temp_directory_path(error) / "rongfan-xlsx-XXXXXX").string();
        // Fallback used only when the system's temporary directory cannot be determined.
        if (error) pattern = "/tmp/rongfan-xlsx-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    // Errors are ignored here so that the destructor never throws.
    ~ScratchFolder() {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    // A copy would own the same path, and each destructor would remove it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The first `limit` characters of a UTF-8 text.
std::string cutCharacters(std::string text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters++ == limit) {
            text.resize(i);
            break;
        }
    }
    return text;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The workbook format reads "_xHHHH_" in a text as the character HHHH, so a
// title that holds those letters would change in a spreadsheet; the format's
// own escape ("_x005F_" for the "_") keeps them as they are.
std::string keepLiteralEscapes(std::string text) {
    // "_x0041_" becomes "_x005F_x0041_": only the underscore is replaced, and the loop then copies
    // "x0041_" byte by byte. The i + 6 test ensures all seven bytes exist before they are read.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) && isHex(text[i + 3]) &&
            isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == '_') {
            out += "_x005F_";
            continue;
        }
        out += text[i];
    }
    return out;
}

// Conversion comes first, because the escape and the character cut both work on UTF-8. The cut is
// applied to the escaped text.
std::string cellText(const std::string& gbk) {
    return cutCharacters(keepLiteralEscapes(GbkToUtf8(gbk)), MaxCellCharacters);
}

// Counts every byte after the first point: "12.50" gives 2, and "12" gives 0.
int decimalsOf(std::string_view number) {
    const std::size_t point = number.find('.');
    return point == std::string_view::npos ? 0 : static_cast<int>(number.size() - point - 1);
}

class SheetWriter {
public:
    // All formats belong to the workbook, so they live until it closes. m_prices[d] shows d
    // decimals; for example, d = 2 uses "0.00".
    SheetWriter(lxw_workbook* book, lxw_worksheet* sheet) : m_sheet(sheet) {
        m_header = workbook_add_format(book);
        format_set_bold(m_header);
        format_set_bg_color(m_header, 0xFFFFCC);
        m_count = workbook_add_format(book);
        format_set_num_format(m_count, "0");
        for (int decimals = 0; decimals <= MaxPriceDecimals; ++decimals) {
            m_prices[static_cast<std::size_t>(decimals)] = workbook_add_format(book);
            const std::string pattern =
                decimals == 0 ? "0" : "0." + std::string(static_cast<std::size_t>(decimals), '0');
            format_set_num_format(m_prices[static_cast<std::size_t>(decimals)], pattern.c_str());
        }
        m_link = workbook_get_default_url_format(book);
    }

    lxw_error Header() {
        for (int column = 0; column < ResultColumnCount; ++column) {
            const std::string title(ResultColumns()[static_cast<std::size_t>(column)].title);
            if (const lxw_error error =
                    worksheet_write_string(m_sheet, 0, static_cast<lxw_col_t>(column), title.c_str(), m_header))
                return error;
        }
        return LXW_NO_ERROR;
    }

    lxw_error Row(lxw_row_t row, const ResultCells& cells) {
        for (int column = 0; column < ResultColumnCount; ++column) {
            const std::string& cell = cells[static_cast<std::size_t>(column)];
            // An empty cell is skipped, so the spreadsheet cell stays blank rather than holding an
            // empty string.
            if (cell.empty()) continue;
            if (const lxw_error error = write(row, static_cast<ResultColumn>(column), cell)) return error;
        }
        return LXW_NO_ERROR;
    }

private:
    lxw_error write(lxw_row_t row, ResultColumn column, const std::string& cell) {
        const auto col = static_cast<lxw_col_t>(ColumnIndex(column));
        switch (column) {
        case ResultColumn::Price:
            // Only a single price becomes a number. A range such as "276.00-856.00" contains '-'
            // and falls through to text. "19.9" is written as 19.9 with format "0.0". With more
            // than MaxPriceDecimals digits, a null format leaves libxlsxwriter's default.
            if (const auto price = ParsePrice(cell); price && cell.find('-') == std::string::npos) {
                const int decimals = decimalsOf(cell);
                lxw_format* format =
                    decimals <= MaxPriceDecimals ? m_prices[static_cast<std::size_t>(decimals)] : nullptr;
                return worksheet_write_number(m_sheet, row, col, price->low, format);
            }
            break;
        case ResultColumn::Index:
        case ResultColumn::Collections:
        case ResultColumn::Deals30:
        case ResultColumn::Received30:
        case ResultColumn::Reviews:
            // Counts beyond 2^53 would lose digits as doubles, so they stay text.
            if (const auto count = ParseCount(cell); count && std::llabs(*count) <= LargestExactCount)
                return worksheet_write_number(m_sheet, row, col, static_cast<double>(*count), m_count);
            break;
        case ResultColumn::Url:
            if (const std::string address = GbkToUtf8(cell);
                m_links < MaxLinksPerSheet && address.size() <= MaxLinkLength && IsWebAddress(address)) {
                const std::string text = cellText(cell);
                if (worksheet_write_url_opt(m_sheet, row, col, address.c_str(), m_link, text.c_str(), nullptr) ==
                    LXW_NO_ERROR) {
                    ++m_links;
                    return LXW_NO_ERROR;
                }
            }
            break;
        case ResultColumn::Title:
        case ResultColumn::Picture:
            break;
        }
        // Every column that breaks out of the switch, and every cell that did not qualify as a
        // number or link, ends here as escaped, cut UTF-8 text.
        return worksheet_write_string(m_sheet, row, col, cellText(cell).c_str(), nullptr);
    }

    lxw_worksheet* m_sheet;
    lxw_format* m_header = nullptr;
    lxw_format* m_count = nullptr;
    std::array<lxw_format*, MaxPriceDecimals + 1> m_prices{};
    lxw_format* m_link = nullptr;
    // The number of links written so far, checked against MaxLinksPerSheet.
    int m_links = 0;
};

// Joins the caller's context with libxlsxwriter's own error text.
XlsxResult failure(std::string what, lxw_error error) {
    return XlsxResult{{}, what + ": " + lxw_strerror(error)};
}

}  // namespace

XlsxResult RowsToXlsx(const std::vector<ResultCells>& rows) {
    // The grid has 1,048,576 rows, one of them the header.
    if (rows.size() > LXW_ROW_MAX - 1)
        return XlsxResult{{}, "too many rows for a spreadsheet: " + std::to_string(rows.size())};
    ScratchFolder scratch;
    if (scratch.path().empty()) return XlsxResult{{}, "cannot make a temporary folder for the workbook"};
    const std::string file = scratch.path() + "/rows.xlsx";

    lxw_workbook_options options{};
    // The options struct takes a non-const char*. The string stays alive because scratch outlives
    // the workbook.
    options.tmpdir = const_cast<char*>(scratch.path().c_str());
    lxw_workbook* book = workbook_new_opt(file.c_str(), &options);
    if (book == nullptr) return XlsxResult{{}, "cannot start the workbook"};
    lxw_worksheet* sheet = workbook_add_worksheet(book, "商品");
    SheetWriter writer(book, sheet);

    lxw_error error = writer.Header();
    for (std::size_t i = 0; i < rows.size() && error == LXW_NO_ERROR; ++i)
        error = writer.Row(static_cast<lxw_row_t>(i + 1), rows[i]);
    worksheet_freeze_panes(sheet, 1, 0);
    if (error == LXW_NO_ERROR)
        error = worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(rows.size()),
                                     static_cast<lxw_col_t>(ResultColumnCount - 1));
    if (error == LXW_NO_ERROR) {
        // Widths in character units, one per column in ResultColumns() order.
        static constexpr std::array<double, ResultColumnCount> widths = {7, 60, 16, 10, 10, 10, 10, 46, 60};
        for (std::size_t column = 0; column < widths.size() && error == LXW_NO_ERROR; ++column)
            error = worksheet_set_column(sheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column),
                                         widths[column], nullptr);
    }
    // After an earlier error the workbook is still closed to release it, but that earlier error is
    // the one reported.
    if (error != LXW_NO_ERROR) {
        workbook_close(book);
        return failure("cannot write the workbook", error);
    }
    // workbook_close is what writes the file, so its own error must be checked even when every
    // write succeeded.
    if (const lxw_error closed = workbook_close(book)) return failure("cannot write the workbook", closed);

    std::ifstream in(file, std::ios::binary);
    XlsxResult result;
    result.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A stream failure other than reaching the end of the file means the read was incomplete.
    if (!in.good() && !in.eof()) return XlsxResult{{}, "cannot read back the workbook"};
    if (result.bytes.empty()) return XlsxResult{{}, "the workbook came out empty"};
    return result;
}

}  // namespace rongfan
