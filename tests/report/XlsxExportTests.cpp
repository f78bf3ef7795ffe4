// The workbook read back as a spreadsheet program reads it (openpyxl), so a
// number written as text, a lost link or a header that scrolls away shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "ReportFixtures.h"
#include "report/XlsxExport.h"
#include "support/ChildProcess.h"

namespace rongfan {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each test works in its own folder from mkdtemp, which replaces the "XXXXXX" in the buffer it is
// handed, so pattern must be a writable string passed by data(); TearDown removes the folder and
// ignores errors.
class XlsxExport : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rongfan-xlsx-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // The sheet as openpyxl sees it, with its cells by reference ("B2").
    Json readBack(const std::vector<ResultCells>& rows) {
        // Writes the workbook bytes to a file, runs the Python reader named by the RONGFAN_PYTHON
        // and RONGFAN_READ_XLSX macros, and parses its JSON output. The raw sharedStrings XML is
        // kept in m_storedStrings for checks on stored text, and the cells are re-keyed by
        // reference. If the reader fails, an empty object comes back, so callers assert "cells"
        // before indexing.
        const XlsxResult book = RowsToXlsx(rows);
        EXPECT_TRUE(book.ok()) << book.error;
        const fs::path file = m_dir / "rows.xlsx";
        // The temporary stream is flushed and closed at the end of this statement, before the
        // child process opens the file.
        std::ofstream(file, std::ios::binary) << book.bytes;
        const testing::ChildResult read = testing::RunChild({RONGFAN_PYTHON, RONGFAN_READ_XLSX, file.string()});
        EXPECT_EQ(read.exitCode, 0) << read.err;
        if (read.exitCode != 0) return Json::object();
        const Json workbook = Json::parse(read.out);
        m_storedStrings = workbook["shared_strings_xml"].get<std::string>();
        Json sheets = workbook["sheets"];
        EXPECT_EQ(sheets.size(), 1u);
        Json sheet = sheets.at(0);
        Json byRef = Json::object();
        for (const Json& cell : sheet["cells"])
            byRef[cell["ref"].get<std::string>()] = cell;
        sheet["cells"] = byRef;
        return sheet;
    }

    fs::path m_dir;
    std::string m_storedStrings;  // xl/sharedStrings.xml of the last workbook read
};

TEST_F(XlsxExport, HeaderIsFrozenAndFilteredOverEveryRow) {
    const Json sheet = readBack(testing::Cells(testing::TaobaoRows()));
    ASSERT_TRUE(sheet.contains("cells"));
    EXPECT_EQ(sheet["title"], "商品");
    EXPECT_EQ(sheet["freeze"], "A2");
    EXPECT_EQ(sheet["filter"], "A1:I4");
    const char* const titles[] = {"序号",     "标题",   "摆价", "收藏量",  "30天成交",
                                  "30天收货", "评价数", "网址", "图片地址"};
    for (int column = 0; column < 9; ++column) {
        const std::string ref = std::string(1, static_cast<char>('A' + column)) + "1";
        EXPECT_EQ(sheet["cells"][ref]["value"], titles[column]) << ref;
    }
}

TEST_F(XlsxExport, EmptyListStillHasItsHeaderAndFilter) {
    const Json sheet = readBack({});
    ASSERT_TRUE(sheet.contains("cells"));
    EXPECT_EQ(sheet["filter"], "A1:I1");
    // Only the nine header cells exist; the empty list adds no data cells.
    EXPECT_EQ(sheet["cells"].size(), 9u);
}

// Each case is one cell of a row: what the harvest wrote, and what a
// spreadsheet must show (type "n" is a number, "s" text; no value: empty).
TEST_F(XlsxExport, CellsAreTypedAsTheirTextsAre) {
    struct Case {
        const char* name;
        int column;
        std::string cell;
        Json value;
        const char* type;
        const char* format = nullptr;
    };
    // Longer than the 32767 characters a cell takes, so the expected value is cut to that length.
    const std::string longTitle(40000, 'x');
    // A number format follows the decimals as written: "65.00" gets "0.00", "9.9" gets "0.0",
    // "120" gets "0". A count of 18 digits is beyond what a double holds exactly and stays text,
    // as do ranges, placeholders and words.
    const std::vector<Case> cases = {
        {"index", 0, "17", 17, "n"},
        {"title", 1, "纯棉T恤 <b>", "纯棉T恤 <b>", "s"},
        {"title that looks like a formula stays text", 1, "=HYPERLINK(\"http://x\",\"y\")",
         "=HYPERLINK(\"http://x\",\"y\")", "s"},
        {"price", 2, "65.00", 65.0, "n", "0.00"},
        {"price with one decimal", 2, "9.9", 9.9, "n", "0.0"},
        {"whole price", 2, "120", 120, "n", "0"},
        {"price range stays text", 2, "276.00-856.00", "276.00-856.00", "s"},
        {"price that is no number", 2, "面议", "面议", "s"},
        {"collections", 3, "3122", 3122, "n", "0"},
        {"counter placeholder stays text", 3, "-", "-", "s"},
        {"zero deals", 4, "0", 0, "n"},
        {"received", 5, "525", 525, "n"},
        {"reviews", 6, "9360", 9360, "n"},
        {"count too large to be exact stays text", 6, "123456789012345678", "123456789012345678", "s"},
        {"empty cell stays empty", 4, "", nullptr, nullptr},
        {"picture address is text", 8, "http://gd1.alicdn.com/a.jpg", "http://gd1.alicdn.com/a.jpg", "s"},
        {"letters the format reads as an escape stay as written", 1, "_x0041_", "_x0041_", "s"},
        {"longest text a cell takes", 1, longTitle, std::string(32767, 'x'), "s"},
    };
    // Each case gets a row of its own with only its one cell set, so case i lands in row i + 2,
    // row 1 being the header; the reference below relies on this.
    std::vector<testing::RowCells> rows;
    for (const Case& c : cases) {
        testing::RowCells row(9);
        row[static_cast<std::size_t>(c.column)] = c.cell;
        rows.push_back(row);
    }
    const Json sheet = readBack(testing::Cells(rows));
    ASSERT_TRUE(sheet.contains("cells"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string ref = std::string(1, static_cast<char>('A' + c.column)) + std::to_string(i + 2);
        // A null expected value means the cell must be absent from the sheet, not present and
        // empty.
        if (c.value.is_null()) {
            EXPECT_FALSE(sheet["cells"].contains(ref)) << c.name;
            continue;
        }
        ASSERT_TRUE(sheet["cells"].contains(ref)) << c.name;
        const Json& cell = sheet["cells"][ref];
        EXPECT_EQ(cell["value"], c.value) << c.name;
        EXPECT_EQ(cell["type"], c.type) << c.name;
        if (c.format) {
            EXPECT_EQ(cell["format"], c.format) << c.name;
        }
    }
    // Spreadsheet programs read "_xHHHH_" in a stored text as one character;
    // the stored text escapes its "_" so they show the letters.
    EXPECT_NE(m_storedStrings.find("<t>_x005F_x0041_</t>"), std::string::npos) << m_storedStrings.substr(0, 2000);
}

// Only absolute http or https addresses become links, with the scheme matched case-insensitively.
// Other schemes, scheme-relative addresses, addresses with a space and ones over two thousand
// characters stay plain text. The shown value is the address as written in every case.
TEST_F(XlsxExport, WebAddressesAreLinksAndNothingElseIs) {
    struct Case {
        std::string address;
        bool link;
    };
    const std::vector<Case> cases = {
        {"https://item.taobao.com/item.htm?id=45383717461", true},
        {"http://detail.tmall.com/item.htm?id=1&skuId=2", true},
        {"HTTPS://ITEM.TAOBAO.COM/item.htm?id=3", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"//item.taobao.com/item.htm?id=4", false},
        {"https://item.taobao.com/item.htm?id=5 onclick", false},
        {"https://item.taobao.com/" + std::string(2100, 'a'), false},
    };
    std::vector<testing::RowCells> rows;
    // The address goes in the eighth column, H, next to a valid index, title and price.
    for (const Case& c : cases)
        rows.push_back({"1", "t", "1.00", "", "", "", "", c.address, ""});
    const Json sheet = readBack(testing::Cells(rows));
    ASSERT_TRUE(sheet.contains("cells"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Case i is in row i + 2, below the header.
        const Json& cell = sheet["cells"]["H" + std::to_string(i + 2)];
        EXPECT_EQ(cell["value"], cases[i].address) << i;
        if (cases[i].link) {
            EXPECT_EQ(cell["link"], cases[i].address) << i;
        } else {
            EXPECT_TRUE(cell["link"].is_null()) << cases[i].address;
        }
    }
}

}  // namespace
}  // namespace rongfan
