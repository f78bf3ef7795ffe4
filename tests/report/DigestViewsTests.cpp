// The digest as JSON, as a page and as text, from a digest made by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "report/DigestViews.h"
#include "support/ChildProcess.h"

namespace rongfan {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace history;

// Title, price and deals text go in cells 1, 2 and 4, and the item address in cell 7. low sets
// both price bounds. deals30 is parsed only from a non-empty deals text, so an empty one leaves it
// unset; std::stoll throws on text that is not a number.
RecordedRow row(const std::string& key, const std::string& title, const std::string& price, std::optional<double> low,
                const std::string& deals) {
    RecordedRow r;
    r.key = key;
    r.cells = {"1", title, price, "", deals, "", "", "https://item.taobao.com/item.htm?id=" + key, ""};
    r.priceLow = r.priceHigh = low;
    if (!deals.empty()) r.deals30 = std::stoll(deals);
    return r;
}

// The first shop's comparison keeps key 11 (price 10.00 to 12.50, deals 5 to 45), removes key 22
// and adds key 33, whose deals are empty. The second shop has an empty name and no run pair. Names
// and titles carry tags, ampersands and quotes so each view's escaping can be checked.
Digest sampleDigest() {
    Digest digest;
    digest.days = 7;
    digest.now = "2026-12-12T08:00:00Z";
    ShopDigest watched;
    watched.shop = ShopInfo{"http://a.taobao.com", ShopKind::Taobao, "<b>店</b>&", "2026-12-11T08:00:00Z", 2};
    RunInfo older;
    older.id = 3;
    older.started = "2026-12-04T08:00:00Z";
    older.items = 2;
    RunInfo newer = older;
    newer.id = 9;
    newer.started = "2026-12-11T08:00:00Z";
    watched.runs = RunPair{older, newer};
    const RecordedRow kept = row("11", "<script>alert(1)</script>", "10.00", 10.0, "5");
    RecordedRow grown = row("11", "<script>alert(1)</script>", "12.50", 12.5, "45");
    watched.changes = CompareRuns({kept, row("22", "下架 & 走了", "3.00", 3.0, "1")},
                                  {grown, row("33", "新品 \"27寸\"", "276.00-856.00", 276.0, "")});
    ShopDigest alone;
    alone.shop = ShopInfo{"http://b.tmall.com", ShopKind::Tmall, "", "2026-12-10T08:00:00Z", 1};
    digest.shops = {watched, alone};
    return digest;
}

// The growth is 45 - 5 = 40 and low_delta is 12.5 - 10.0 = 2.5. A shop without a run pair is
// marked not compared and gets no change lists at all.
TEST(DigestViews, JsonHoldsEveryChangeAsRecorded) {
    const Json json = Json::parse(DigestToJson(sampleDigest()));
    EXPECT_EQ(json["days"], 7);
    EXPECT_EQ(json["until"], "2026-12-12T08:00:00Z");
    ASSERT_EQ(json["shops"].size(), 2u);
    const Json& a = json["shops"][0];
    EXPECT_EQ(a["shop"], "http://a.taobao.com");
    EXPECT_EQ(a["kind"], "taobao");
    EXPECT_EQ(a["compared"], true);
    EXPECT_EQ(a["older"]["id"], 3);
    EXPECT_EQ(a["newer"]["id"], 9);
    ASSERT_EQ(a["added"].size(), 1u);
    EXPECT_EQ(a["added"][0]["title"], "新品 \"27寸\"");
    EXPECT_EQ(a["added"][0]["price"], "276.00-856.00");
    ASSERT_EQ(a["removed"].size(), 1u);
    EXPECT_EQ(a["removed"][0]["key"], "22");
    ASSERT_EQ(a["price_moves"].size(), 1u);
    EXPECT_EQ(a["price_moves"][0]["old"], "10.00");
    EXPECT_EQ(a["price_moves"][0]["new"], "12.50");
    EXPECT_DOUBLE_EQ(a["price_moves"][0]["low_delta"].get<double>(), 2.5);
    ASSERT_EQ(a["deals_growth"].size(), 1u);
    EXPECT_EQ(a["deals_growth"][0]["growth"], 40);
    const Json& b = json["shops"][1];
    EXPECT_EQ(b["compared"], false);
    EXPECT_EQ(b["kind"], "tmall");
    EXPECT_FALSE(b.contains("added"));
}

// TZ is set to UTC for the whole process so the run times print as 08:00 with a +00:00 offset
// whatever the machine's zone.
TEST(DigestViews, TextNamesEveryShopAndItsChanges) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The text view keeps markup as typed. The second shop's empty name is printed as its address,
    // followed by a line saying it lacks two full runs.
    const std::string text = DigestToText(sampleDigest());
    for (const char* piece :
         {"店铺摘要：最近 7 天", "<b>店</b>&  http://a.taobao.com",
          "2026-12-04 08:00（UTC+00:00） → 2026-12-11 08:00（UTC+00:00）：新上架 1 件，已下架 1 件，调价 1 件",
          "新上架  新品 \"27寸\"  276.00-856.00", "已下架  下架 & 走了  3.00",
          "<script>alert(1)</script>  10.00 → 12.50（+2.50）", "30天成交 5 → 45（+40）",
          "http://b.tmall.com  http://b.tmall.com\n  还没有两次完整的分析"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
}

// The page is written to a fresh temporary folder and read by an external Python script. The
// script reports nesting errors, tag counts, loaded resources and table cells as JSON. Exactly one
// script tag is allowed, so the title holding one must have come through as text. Table ids carry
// the shop's 1-based place.
TEST(DigestViews, PageKeepsShopTextsAsText) {
    std::string pattern = (fs::temp_directory_path() / "rongfan-digest-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path file = fs::path(pattern) / "digest.html";
    std::ofstream(file, std::ios::binary) << DigestToHtml(sampleDigest());
    const testing::ChildResult read = testing::RunChild({RONGFAN_PYTHON, RONGFAN_READ_ANALYSIS, file.string()});
    // The folder is removed before any assertion, so a failed check does not leave it behind.
    fs::remove_all(pattern);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    Json page = Json::parse(read.out);
    EXPECT_TRUE(page["nesting_errors"].empty()) << page["nesting_errors"];
    EXPECT_EQ(page["tags"]["script"], 1);
    EXPECT_TRUE(page["loads"].empty());
    EXPECT_EQ(page["counts"]["added"], "1");
    EXPECT_EQ(page["tables"]["shop-1-price-moves"]["rows"][0][0]["text"], "<script>alert(1)</script>");
    EXPECT_EQ(page["tables"]["shop-1-added"]["rows"][0][0]["text"], "新品 \"27寸\"");
    EXPECT_EQ(page["tables"]["shop-1-removed"]["rows"][0][0]["text"], "下架 & 走了");
    EXPECT_EQ(page["tables"]["shop-1-deals-growth"]["rows"][0][3]["text"], "+40");
}

}  // namespace
}  // namespace rongfan
