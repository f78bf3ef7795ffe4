// The analysis page read back by a browser's parser (Python's html.parser),
// its charts parsed as XML on their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ReportFixtures.h"
#include "history/RunChanges.h"
#include "report/AnalysisPage.h"
#include "search/ItemNumbers.h"
#include "support/ChildProcess.h"

namespace rongfan {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Titles a careless shop page hands over as they stand.
const std::vector<testing::RowCells>& HostileRows() {
    // Each row holds nine cells: position, title, price, three counts with the 30-day deals in
    // column 4, another count, the item address and the image address.
    static const std::vector<testing::RowCells> rows = {
        {"1", "正品 <script>alert(1)</script> 短裤", "65.00", "3122", "1125", "525", "9360",
         "https://item.taobao.com/item.htm?id=11", "http://gd1.alicdn.com/1.jpg"},
        {"2", "AT&amp;T 充电器 a & b", "276.00-856.00", "7", "40", "38", "3", "https://item.taobao.com/item.htm?id=12",
         "javascript:alert(2)"},
        {"3", "27\" 4K 显示器 It's", "1999.00", "0", "0", "0", "0", "javascript:alert(3)", ""},
        {"4", "</td></tr></table><img src=x onerror=alert(4)>", "", "-", "", "", "",
         "https://item.taobao.com/item.htm?id=14", ""},
        {"5", "</svg><svg onload=alert(5)> 台灯 &nbsp;", "12.50", "15", "7", "6", "2",
         "https://item.taobao.com/item.htm?id=15", ""},
    };
    return rows;
}

class AnalysisPage : public ::testing::Test {
protected:
    // A failing ASSERT here stops the test before its body runs, so m_dir is only used once it
    // exists.
    void SetUp() override {
        // Times are shown in the local zone: the expected texts are in UTC.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // mkdtemp replaces the X's inside the string's own buffer, so pattern holds the created
        // directory's name afterwards.
        std::string pattern = (fs::temp_directory_path() / "rongfan-analysis-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        // remove_all takes an error_code so that a failed clean-up cannot throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Renders the page to a file in binary mode, so bytes are written unchanged, then has the
    // reader named by RONGFAN_READ_ANALYSIS run under RONGFAN_PYTHON turn it into JSON on its
    // stdout. A failed read is recorded and yields an empty object, so a test's first ASSERT on a
    // key stops it.
    Json read(const AnalysisInput& input) {
        const fs::path file = m_dir / "analysis.html";
        std::ofstream(file, std::ios::binary) << RenderAnalysisPage(input);
        const testing::ChildResult read = testing::RunChild({RONGFAN_PYTHON, RONGFAN_READ_ANALYSIS, file.string()});
        EXPECT_EQ(read.exitCode, 0) << read.err;
        return read.exitCode == 0 ? Json::parse(read.out) : Json::object();
    }

    static AnalysisInput hostileInput() {
        AnalysisInput input;
        // The run name mixes a path, markup, an ampersand and quotes; the fields are name,
        // address, time, status and reason.
        input.run = {"../店<b>&\"精选\"/..", "http://hostile.taobao.com", "2026-12-12T18:22:02Z", "complete", ""};
        input.rows = testing::Cells(HostileRows());
        return input;
    }

    fs::path m_dir;
};

// Each row's cells as html.parser gives them back.
std::vector<std::string> columnTexts(Json table, std::size_t column) {
    std::vector<std::string> texts;
    for (Json& row : table["rows"])
        texts.push_back(row[column]["text"].get<std::string>());
    return texts;
}

TEST_F(AnalysisPage, HostileTextsStayText) {
    Json page = read(hostileInput());
    ASSERT_TRUE(page.contains("tags"));
    EXPECT_TRUE(page["doctype"].get<bool>());
    EXPECT_TRUE(page["nesting_errors"].empty()) << page["nesting_errors"];
    EXPECT_TRUE(page["open_at_end"].empty()) << page["open_at_end"];
    // Our one script, and no element a title brought in.
    EXPECT_EQ(page["tags"].value("script", 0), 1);
    EXPECT_FALSE(page["tags"].contains("img"));
    // Exactly the page's three charts; row 5's "<svg onload>" title adds none.
    EXPECT_EQ(page["tags"]["svg"], 3);
    EXPECT_TRUE(page["loads"].empty()) << page["loads"];
    for (const Json& link : page["links"])
        EXPECT_EQ(link.get<std::string>().rfind("http", 0), 0u) << link;

    // A reader sees the titles as harvested; "&amp;" was already text, as in the report.
    EXPECT_EQ(page["h1"], "../店<b>&\"精选\"/..");
    EXPECT_EQ(page["title"], "店铺概览 · ../店<b>&\"精选\"/..");
    Json& list = page["tables"]["item-list"];
    EXPECT_EQ(columnTexts(list, 1),
              (std::vector<std::string>{"正品 <script>alert(1)</script> 短裤", "AT&T 充电器 a & b",
                                        "27\" 4K 显示器 It's", "</td></tr></table><img src=x onerror=alert(4)>",
                                        "</svg><svg onload=alert(5)> 台灯 &nbsp;"}));
    // Addresses that are no web addresses are no links.
    EXPECT_TRUE(list["rows"][2][1]["href"].is_null());
    EXPECT_TRUE(list["rows"][1][7]["href"].is_null());
    EXPECT_EQ(list["rows"][0][1]["href"], "https://item.taobao.com/item.htm?id=11");

    // Each chart is parsed as XML on its own; its root shows up with its namespace in braces.
    for (Json& chart : page["svgs"]) {
        EXPECT_TRUE(chart["well_formed"].get<bool>()) << chart["error"];
        EXPECT_EQ(chart["root"], "{http://www.w3.org/2000/svg}svg");
        for (const Json& link : chart["links"])
            EXPECT_EQ(link.get<std::string>().rfind("https://", 0), 0u) << link;
    }
}

TEST_F(AnalysisPage, TotalsAndChartsFollowTheRows) {
    const AnalysisInput input = hostileInput();
    Json page = read(input);
    ASSERT_TRUE(page.contains("totals"));
    std::vector<ItemNumbers> numbers;
    for (const ResultCells& cells : input.rows)
        numbers.push_back(ParseItemNumbers(cells));
    // Totals come from the same rows through the program's own parsing, so the page must show what
    // ComputeTotals gives.
    const Totals totals = ComputeTotals(numbers);
    Json& shown = page["totals"];
    EXPECT_EQ(shown["items"]["value"], std::to_string(totals.items));
    EXPECT_EQ(shown["items-with-deals"]["value"], std::to_string(totals.itemsWithDeals));
    EXPECT_EQ(shown["deals30"]["value"], std::to_string(totals.deals30));
    // Compared as numbers, since the raw value may be written with a different number of digits.
    EXPECT_DOUBLE_EQ(std::stod(shown["estimated-turnover"]["value"].get<std::string>()), totals.estimatedTurnover);
    EXPECT_DOUBLE_EQ(std::stod(shown["median-price"]["value"].get<std::string>()), *totals.medianPrice);
    // 65*1125 + 276*40 + 1999*0 + 12.5*7, labelled as an estimate.
    EXPECT_EQ(shown["estimated-turnover"]["text"], "约 ¥84,252.50");
    // Deals in column 4: 1125 + 40 + 0 + 7, with row 4's empty cell counting for nothing.
    EXPECT_EQ(shown["deals30"]["text"], "1,172");

    ASSERT_EQ(page["svgs"].size(), 3u);
    Json& top = page["svgs"][0];
    Json& bands = page["svgs"][1];
    Json& scatter = page["svgs"][2];
    // Three items sold: one bar each, most first, each title whole in its tooltip.
    EXPECT_EQ(top["bars"], 3);
    ASSERT_EQ(top["tooltips"].size(), 3u);
    EXPECT_EQ(top["tooltips"][0], "正品 <script>alert(1)</script> 短裤\n30天成交 1,125");
    EXPECT_EQ(top["tooltips"][2], "</svg><svg onload=alert(5)> 台灯 &nbsp;\n30天成交 7");
    // Four dots, as many as rows with a price; row 4's price is empty.
    EXPECT_EQ(scatter["dots"], 4);
    int banded = 0;
    for (const Json& text : bands["tooltips"]) {
        const std::string tip = text.get<std::string>();
        // The full-width colon takes three bytes in UTF-8, so the count starts three bytes after
        // where it is found.
        banded += std::stoi(tip.substr(tip.find("：") + 3));
    }
    EXPECT_EQ(banded, 4);  // the four rows with a price
}

TEST_F(AnalysisPage, WithoutHistoryThereIsNoHistorySection) {
    Json page = read(hostileInput());
    ASSERT_TRUE(page.contains("tables"));
    EXPECT_FALSE(page["tables"].contains("runs"));
    EXPECT_TRUE(page["counts"].empty());
}

TEST_F(AnalysisPage, EarlierRunsAndChangesSinceTheLastComplete) {
    AnalysisInput input = hostileInput();
    input.run.status = "partial";
    input.run.reason = "stopped";
    // Two earlier runs, newest first; the second has no median, since none of its rows had a
    // price.
    input.history.runs = {{7, "2026-12-11T09:00:00Z", "complete", Totals{4, 3, 100, 2000.5, 30.0}},
                          {5, "2026-12-10T09:00:00Z", "partial", Totals{2, 1, 10, 100, std::nullopt}}};
    history::RecordedRow kept;
    kept.key = "11";
    kept.position = 1;
    kept.cells = {"1", "旧 <i>标题</i>", "60.00", "", "1000", "", "", "https://item.taobao.com/item.htm?id=11", ""};
    kept.priceLow = kept.priceHigh = 60.0;
    kept.deals30 = 1000;
    history::RecordedRow gone;
    gone.key = "99";
    gone.position = 2;
    gone.cells = {"2", "下架的 <b>商品</b>", "8.00", "", "", "", "", "javascript:alert(9)", ""};
    gone.priceLow = gone.priceHigh = 8.0;
    // The same item as kept, id 11, with a new title, price 60 to 65 and 30-day deals 1000 to
    // 1125.
    history::RecordedRow now = kept;
    now.cells[1] = "正品 <script>alert(1)</script> 短裤";
    now.cells[2] = "65.00";
    now.cells[4] = "1125";
    now.priceLow = now.priceHigh = 65.0;
    now.deals30 = 1125;
    history::RecordedRow added;
    added.key = "12";
    added.position = 2;
    added.cells = {"2", "AT&amp;T 充电器", "276.00-856.00", "", "40", "", "", "https://item.taobao.com/item.htm?id=12",
                   ""};
    // Old run first, new run second: item 99 is gone, item 12 is new and item 11 has moved in
    // price and deals.
    input.history.changes = history::CompareRuns({kept, gone}, {now, added});
    input.history.changesSince = "2026-12-11T09:00:00Z";

    Json page = read(input);
    ASSERT_TRUE(page.contains("tables"));
    EXPECT_TRUE(page["nesting_errors"].empty()) << page["nesting_errors"];
    EXPECT_EQ(page["status"], "partial");
    Json& runs = page["tables"]["runs"];
    ASSERT_EQ(runs["rows"].size(), 3u);
    // The current run comes first and is marked; times are shown in UTC because SetUp set TZ.
    EXPECT_EQ(runs["rows"][0][0]["text"], "2026-12-12 18:22（UTC+00:00）（本次）");
    EXPECT_EQ(runs["rows"][1][0]["text"], "2026-12-11 09:00（UTC+00:00）");
    EXPECT_EQ(runs["rows"][1][4]["value"], "100.00");
    EXPECT_EQ(runs["rows"][2][1]["text"], "未完成");
    EXPECT_EQ(runs["rows"][2][6]["value"], "");  // no median without a price

    EXPECT_EQ(page["counts"]["added"], "1");
    EXPECT_EQ(page["counts"]["removed"], "1");
    EXPECT_EQ(page["counts"]["price-moves"], "1");
    EXPECT_EQ(columnTexts(page["tables"]["added"], 0), std::vector<std::string>{"AT&T 充电器"});
    EXPECT_EQ(columnTexts(page["tables"]["removed"], 0), std::vector<std::string>{"下架的 <b>商品</b>"});
    // The removed row's javascript: address gives its title no link.
    EXPECT_TRUE(page["tables"]["removed"]["rows"][0][0]["href"].is_null());
    Json& moves = page["tables"]["price-moves"]["rows"];
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0][1]["text"], "60.00");
    EXPECT_EQ(moves[0][2]["text"], "65.00");
    // 65.00 − 60.00, with an explicit plus sign.
    EXPECT_EQ(moves[0][3]["text"], "+5.00");
    Json& growth = page["tables"]["deals-growth"]["rows"];
    ASSERT_EQ(growth.size(), 1u);
    // 1125 − 1000 more deals in 30 days.
    EXPECT_EQ(growth[0][3]["text"], "+125");
}

}  // namespace
}  // namespace rongfan
