// The changes between two runs as the exports write them: which texts go in
// which field for a new, a removed and a changed item.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "report/ChangeTables.h"
#include "search/Columns.h"

namespace rongfan {
namespace {

using history::RecordedRow;

// Builds a recorded row in the nine-cell column order the exports read. Cell 0 is the position as
// text, then come title and price. The CSV expectation reads the four fixed counts as collections
// 10, deals30 2, received30 1 and reviews 300. Cell 7 is the item address built from the key, and
// cell 8 is an image address that the CSV leaves out.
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

// Holds one change of each kind between runs 3 and 7: an added title with a comma and quotes, a
// removed title starting with '=', and a changed item with both a price pair and a deals30 pair.
// priceChanged is set by hand to 1, which is where the text summary's "(1 in price)" comes from.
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
    // The empty old text with no old number stands for a count that was blank in the earlier run.
    // The CSV writes it as an empty old field, and the text view as nothing before the arrow,
    // hence the double space.
    changed.deals30 = history::CountChange{"", "5", std::nullopt, 5, std::nullopt};
    report.changes.changed.push_back(changed);
    report.changes.priceChanged = 1;
    return report;
}

// A new row leaves every old field empty and a removed row every new field. A changed row fills
// only the pairs the item carries. A field with a comma or quote is wrapped in quotes with inner
// quotes doubled, and the title starting with '=' gets an apostrophe in front before being quoted.
// Every line ends in CRLF.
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

// The first check reparses the output keeping key order and dumps it again with two-space indent.
// Equality proves the writer's spacing, order and trailing newline match the library exactly. The
// content checks then use an unordered parse.
TEST(ChangeTables, JsonNamesOnlyTheCellsThatDiffer) {
    const std::string written = ChangesToJson(Sample());
    // Written piece by piece, laid out as one document indented by two.
    EXPECT_EQ(written, nlohmann::ordered_json::parse(written).dump(2) + "\n");
    const nlohmann::json json = nlohmann::json::parse(written);
    EXPECT_EQ(json["from"], nlohmann::json({{"run", 3}, {"started", "2026-01-02T03:04:05Z"}}));
    EXPECT_EQ(json["new"][0]["key"], "111");
    EXPECT_EQ(json["new"][0]["price"], "59.00-89.00");
    // The nine cells keyed by column name plus the key make ten members.
    EXPECT_EQ(json["new"][0].size(), 10u);
    // The index cell is the position written as text, so position 5 reads as the string "5".
    EXPECT_EQ(json["removed"][0]["index"], "5");
    EXPECT_EQ(json["changed"][0], nlohmann::json({{"key", "333"},
                                                  {"title", "旧款"},
                                                  {"url", "https://item.taobao.com/item.htm?id=333"},
                                                  {"price", {"10.00", "12.00"}},
                                                  {"deals30", {"", "5"}}}));
    // The summary takes its counts from the three lists and from priceChanged. A pair with an
    // empty old text prints as "deals30  -> 5".
    const std::string text = ChangesToText(Sample());
    EXPECT_NE(text.find("1 new, 1 removed, 1 changed (1 in price)"), std::string::npos) << text;
    EXPECT_NE(text.find("price 10.00 -> 12.00, deals30  -> 5"), std::string::npos) << text;

    // Bytes another program wrote that are not UTF-8 are replaced; nothing at all is still a document.
    ChangeReport odd;
    odd.changes.added.push_back(Row(1, "9", "坏\xFF字", "1.00"));
    // The one invalid byte between the two characters becomes a single replacement character; the
    // characters on either side are kept.
    EXPECT_EQ(nlohmann::json::parse(ChangesToJson(odd))["new"][0]["title"], "坏\xEF\xBF\xBD字");
    const std::string none = ChangesToJson(ChangeReport{});
    EXPECT_EQ(none, nlohmann::ordered_json::parse(none).dump(2) + "\n");
}

// The whole document as the JSON library dumps it, built value by value.
std::string LibraryDump(const ChangeReport& report) {
    using Json = nlohmann::ordered_json;
    // Each cell goes under its column's key in column order, and key comes last. ordered_json
    // keeps that insertion order, which the writer must reproduce. The loop indexes ResultColumns
    // by cell position, so a row needs no more cells than there are columns.
    const auto row = [](const RecordedRow& recorded) {
        Json object = Json::object();
        for (std::size_t column = 0; column < recorded.cells.size(); ++column)
            object[std::string(ResultColumns()[column].key)] = recorded.cells[column];
        object["key"] = recorded.key;
        return object;
    };
    Json root = Json::object();
    root["shop"] = report.shop;
    root["from"] = Json{{"run", report.from.id}, {"started", report.from.started}};
    root["to"] = Json{{"run", report.to.id}, {"started", report.to.started}};
    root["new"] = Json::array();
    for (const RecordedRow& added : report.changes.added)
        root["new"].push_back(row(added));
    root["removed"] = Json::array();
    for (const RecordedRow& removed : report.changes.removed)
        root["removed"].push_back(row(removed));
    root["changed"] = Json::array();
    // A changed item gets a member only for the optional parts it has, price before deals30, each
    // as an [old, new] array.
    for (const history::ChangedItem& item : report.changes.changed) {
        Json object{{"key", item.key}, {"title", item.title}, {"url", item.url}};
        if (item.price) object["price"] = Json::array({item.price->oldText, item.price->newText});
        if (item.deals30) object["deals30"] = Json::array({item.deals30->oldText, item.deals30->newText});
        root["changed"].push_back(object);
    }
    // Two-space indent with ensure_ascii false keeps non-ASCII as raw UTF-8 instead of escapes.
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing. The
    // writer must match this byte for byte, trailing newline included.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

TEST(ChangeTables, JsonSpellsEveryTextAsTheLibrarysDumpDoes) {
    // Escapes, bytes at the edges of UTF-8 and bytes that are not UTF-8.
    const std::vector<std::string> texts{"",
                                         "plain 59.00",
                                         "引号\"与\\反斜杠",
                                         "tab\there\nline\r\b\f",
                                         std::string("nul\0in", 6),
                                         "\x01\x1f\x7f",
                                         "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
                                         "overlong \xC0\xAF",
                                         "overlong \xC1\xBF",
                                         "overlong \xE0\x80\xAF",
                                         "overlong \xF0\x80\x80\xAF",
                                         "surrogate \xED\xA0\x80",
                                         "beyond \xF4\x90\x80\x80",
                                         "beyond \xF5\x80\x80\x80",
                                         "cut \xE4\xB8",
                                         "lone \x80",
                                         "lone \xFF",
                                         "\xE4\xB8\xAD\xE6\x96"};
    ChangeReport report = Sample();
    // The image cell and the changed title, url and new price take texts shifted by 1, 3, 5 and 7.
    // This puts different kinds of text next to each other in one object. With the 18 texts, i =
    // 17 gives image text 0, title text 2, url text 4 and new price text 6.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Positions start at 10, after the sample's own rows at 2 and 5.
        RecordedRow row = Row(static_cast<std::int64_t>(i) + 10, texts[i], texts[i], texts[i]);
        row.cells[8] = texts[(i + 1) % texts.size()];
        report.changes.added.push_back(row);
        history::ChangedItem changed;
        changed.key = texts[i];
        changed.title = texts[(i + 3) % texts.size()];
        changed.url = texts[(i + 5) % texts.size()];
        // Only the price texts are set; the numeric fields keep their defaults, which the JSON
        // never shows.
        changed.price.emplace();
        changed.price->oldText = texts[i];
        changed.price->newText = texts[(i + 7) % texts.size()];
        report.changes.changed.push_back(changed);
    }
    // The same comparison is then made for the stress report, the plain sample and a report with
    // nothing in it.
    EXPECT_EQ(ChangesToJson(report), LibraryDump(report));
    EXPECT_EQ(ChangesToJson(Sample()), LibraryDump(Sample()));
    EXPECT_EQ(ChangesToJson(ChangeReport{}), LibraryDump(ChangeReport{}));
}

}  // namespace
}  // namespace rongfan
