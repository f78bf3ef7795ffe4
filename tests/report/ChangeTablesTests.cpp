// The changes between two runs as the exports write them: which texts go in
// which field for a new, a removed and a changed item.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "report/ChangeTables.h"

namespace rongfan {
namespace {

using history::RecordedRow;

RecordedRow Row(std::int64_t position, const std::string& key, const std::string& title, const std::string& price) {
    RecordedRow row;
    row.position = position;
    row.key = key;
    row.cells = {std::to_string(position),
                 title,
                 price,
                 "10",
                 "2",
                 "1",
                 "300",
                 "https://item.taobao.com/item.htm?id=" + key,
                 "http://gd1.alicdn.com/" + key + ".jpg"};
    return row;
}

ChangeReport Sample() {
    ChangeReport report;
    report.shop = "http://demo.taobao.com";
    report.from.id = 3;
    report.from.started = "2026-01-02T03:04:05Z";
    report.to.id = 7;
    report.to.started = "2026-02-02T03:04:05Z";
    report.changes.added.push_back(Row(2, "111", "新款, \"限量\"", "59.00-89.00"));
    report.changes.removed.push_back(Row(5, "222", "=HYPERLINK(\"x\")", "12.50"));
    history::ChangedItem changed;
    changed.key = "333";
    changed.title = "旧款";
    changed.url = "https://item.taobao.com/item.htm?id=333";
    changed.price = history::PriceChange{"10.00", "12.00", 10, 10, 12, 12, 2, 2};
    changed.deals30 = history::CountChange{"", "5", std::nullopt, 5, std::nullopt};
    report.changes.changed.push_back(changed);
    report.changes.priceChanged = 1;
    return report;
}

TEST(ChangeTables, CsvPutsOldAndNewTextsInTheirFields) {
    const std::string expected =
        "\xEF\xBB\xBF"
        "change,key,title,url,old price,new price,old collections,new collections,old deals30,new deals30,"
        "old received30,new received30,old reviews,new reviews\r\n"
        "new,111,\"新款, \"\"限量\"\"\",https://item.taobao.com/item.htm?id=111,,59.00-89.00,,10,,2,,1,,300\r\n"
        "removed,222,\"'=HYPERLINK(\"\"x\"\")\",https://item.taobao.com/item.htm?id=222,12.50,,10,,2,,1,,300,\r\n"
        "changed,333,旧款,https://item.taobao.com/item.htm?id=333,10.00,12.00,,,,5,,,,\r\n";
    EXPECT_EQ(ChangesToCsv(Sample()), expected);
}

TEST(ChangeTables, JsonNamesOnlyTheCellsThatDiffer) {
    const std::string written = ChangesToJson(Sample());
    // Written piece by piece, laid out as one document indented by two.
    EXPECT_EQ(written, nlohmann::ordered_json::parse(written).dump(2) + "\n");
    const nlohmann::json json = nlohmann::json::parse(written);
    EXPECT_EQ(json["from"], nlohmann::json({{"run", 3}, {"started", "2026-01-02T03:04:05Z"}}));
    EXPECT_EQ(json["new"][0]["key"], "111");
    EXPECT_EQ(json["new"][0]["price"], "59.00-89.00");
    EXPECT_EQ(json["new"][0].size(), 10u);
    EXPECT_EQ(json["removed"][0]["index"], "5");
    EXPECT_EQ(json["changed"][0], nlohmann::json({{"key", "333"},
                                                  {"title", "旧款"},
                                                  {"url", "https://item.taobao.com/item.htm?id=333"},
                                                  {"price", {"10.00", "12.00"}},
                                                  {"deals30", {"", "5"}}}));
    const std::string text = ChangesToText(Sample());
    EXPECT_NE(text.find("1 new, 1 removed, 1 changed (1 in price)"), std::string::npos) << text;
    EXPECT_NE(text.find("price 10.00 -> 12.00, deals30  -> 5"), std::string::npos) << text;

    // Bytes another program wrote that are not UTF-8 are replaced; nothing at all is still a document.
    ChangeReport odd;
    odd.changes.added.push_back(Row(1, "9", "坏\xFF字", "1.00"));
    EXPECT_EQ(nlohmann::json::parse(ChangesToJson(odd))["new"][0]["title"], "坏\xEF\xBF\xBD字");
    const std::string none = ChangesToJson(ChangeReport{});
    EXPECT_EQ(none, nlohmann::ordered_json::parse(none).dump(2) + "\n");
}

}  // namespace
}  // namespace rongfan
