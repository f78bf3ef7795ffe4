/*
 * Checks that result rows become CSV and JSON text. The CSV opens with the UTF-8 byte order mark
 * and a fixed Chinese header, and ends every line with CRLF. It quotes a field only when it holds
 * a comma, a quote or a line break, and puts a "'" before a cell a spreadsheet would run as a
 * formula. The JSON keeps its nine keys in column order, converts the GBK cells to UTF-8 and turns
 * broken bytes into replacement characters. Cases are written in UTF-8 and converted to GBK by a
 * helper, as the harvest holds them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/RowTables.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

// Fills only as far as both the list and the fixed-size row reach: extra strings are dropped and
// missing ones stay empty, so cells({"2", "b"}) leaves seven empty cells.
ResultCells cells(std::vector<std::string> utf8) {
    ResultCells row;
    for (std::size_t i = 0; i < utf8.size() && i < row.size(); ++i) row[i] = Utf8ToGbk(utf8[i]);
    return row;
}

const std::string Header = "\xEF\xBB\xBF序号,标题,摆价,收藏量,30天成交,30天收货,评价数,网址,图片地址\r\n";

TEST(RowTables, CsvStartsWithMarkAndHeader) {
    EXPECT_EQ(RowsToCsv({}), Header);
}

TEST(RowTables, CsvQuotesOnlyWhatNeedsIt) {
    struct Case {
        const char* name;
        std::string cell;
        std::string field;
    };
    // A leading "=", "+", "@", "-" or tab gets the "'" prefix, but a sign followed by a plain
    // number ("-5", "+3.50") is kept as a number. Quoting is decided after the prefix: the "="
    // case holds quotes, so it is also wrapped and its quotes doubled.
    const Case cases[] = {
        {"plain", "纯棉T恤", "纯棉T恤"},
        {"comma", "a,b", "\"a,b\""},
        {"quote", "12\" 屏", "\"12\"\" 屏\""},
        {"line break", "a\r\nb", "\"a\r\nb\""},
        {"bare LF", "a\nb", "\"a\nb\""},
        {"empty", "", ""},
        {"leading blank kept", " x", " x"},
        {"formula", "=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"plus formula", "+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"at sign", "@SUM(A1)", "'@SUM(A1)"},
        {"dash word", "-特价-", "'-特价-"},
        {"tab first", "\tx", "'\tx"},
        {"negative number stays a number", "-5", "-5"},
        {"signed decimal stays a number", "+3.50", "+3.50"},
        {"equals inside", "a=b", "a=b"},
    };
    for (const Case& c : cases) {
        // The case cell sits in the title column between an index and a price, so the line is "1,"
        // + field + ",9.90" plus six empty fields for the remaining columns, nine in all.
        const std::string csv = RowsToCsv({cells({"1", c.cell, "9.90"})});
        EXPECT_EQ(csv, Header + "1," + c.field + ",9.90,,,,,,\r\n") << c.name;
    }
}

TEST(RowTables, JsonKeepsKeyOrderAndConvertsToUtf8) {
    const std::vector<ResultCells> rows = {
        cells({"1", "真丝\"围巾\"", "199.00", "45", "", "", "17", "http://detail.tmall.com/item.htm?id=1", "p.jpg"}),
        cells({"2", "b"}),
    };
    const std::string text = RowsToJson(rows);
    // ordered_json keeps keys in the order the text has them, so the key list below checks the
    // written order; a plain json object would sort them.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text);
    ASSERT_TRUE(parsed.is_array());
    ASSERT_EQ(parsed.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& item : parsed[0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"index", "title", "price", "collections", "deals30", "received30",
                                              "reviews", "url", "picture"}));
    EXPECT_EQ(parsed[0]["title"], "真丝\"围巾\"");
    EXPECT_EQ(parsed[0]["deals30"], "");
    EXPECT_EQ(parsed[1]["index"], "2");
    EXPECT_EQ(parsed[1]["picture"], "");
    // Columns the row left empty come out as empty strings, never as null or numbers, even in the
    // count columns.
    EXPECT_TRUE(parsed[1]["reviews"].is_string());
}

TEST(RowTables, BrokenGbkBecomesReplacementCharacters) {
    ResultCells row;
    row[1] = "ok\xD6";  // a lead byte with nothing after it
    const nlohmann::json parsed = nlohmann::json::parse(RowsToJson({row}));
    // The lone lead byte becomes one replacement character in the JSON and in the CSV alike.
    EXPECT_EQ(parsed[0]["title"], "ok\xEF\xBF\xBD");
    EXPECT_NE(RowsToCsv({row}).find("ok\xEF\xBF\xBD"), std::string::npos);
}

TEST(RowTables, EmptyListIsAnEmptyArray) { EXPECT_EQ(nlohmann::json::parse(RowsToJson({})).size(), 0u); }

}  // namespace
}  // namespace rongfan
