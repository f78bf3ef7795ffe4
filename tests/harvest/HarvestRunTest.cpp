/*
 * Checks the whole run of both item harvesters over an item text. Each CR LF line becomes one
 * numbered, finished row, and its item page is fetched once. All of this happens between a first
 * status and an end text. The Taobao and Tmall kinds are crossed with every line case, so each
 * splitting rule holds for both markets. A listener on the result table copies the window's calls
 * at the moment the old rows are cleared, which pins clearing to just after the first status. The
 * last test checks which harvester RunHarvester picks from the shop address.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harvest/Harvesters.h"
#include "support/FakeMarket.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

using testing::FakeMarket;
using testing::Recorder;
using testing::RecorderWindow;

// Expected texts are made GBK so they compare byte for byte with what the harvester writes to the
// window and rows.
std::string G(std::string_view utf8) {
    return Utf8ToGbk(utf8);
}

// One market's harvester and how its item lines turn into fetched addresses: a Taobao line is an
// id put after the item address, and a Tmall line is fetched as it stands.
struct HarvesterKind {
    const char* name;
    Market market;
    void (*harvest)(const SearchContext&, std::string_view);
    std::string (*pageAddress)(const std::string& line);
    std::string page;  // an accepted item page
};

// Test names and failure messages show the case by its name.
void PrintTo(const HarvesterKind& c, std::ostream* os) {
    *os << c.name;
}

// Each page carries the title "T" in the form its harvester accepts, so cell 1 of every accepted
// row reads "T".
const HarvesterKind kinds[] = {
    {"Taobao", Market::Taobao, &TaobaoItemHarvester,
     [](const std::string& line) { return "http://item.taobao.com/item.htm?id=" + line; },
     Utf8ToGbk("<title>T-淘宝网</title>")},
    {"Tmall", Market::Tmall, &TmallItemHarvester, [](const std::string& line) { return line; }, "<title>T-tmall.com"},
};

struct LinesCase {
    const char* name;
    std::string text;                // the item buffer's text
    std::vector<std::string> lines;  // the items harvested, in order; none: the run fails
};

// Test names and failure messages show the case by its name.
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

// Only CR LF ends a line, and empty lines still count. Text after the last CR LF counts only when
// some CR LF came before it, so "a\r\nb" gives a and b while "a" gives nothing. An empty line
// still becomes a row and its page address is fetched.
const LinesCase linesCases[] = {
    {"two lines each ended", "a\r\nb\r\n", {"a", "b"}},
    {"last line without its end", "a\r\nb", {"a", "b"}},
    {"empty line between two line ends", "a\r\n\r\nb\r\n", {"a", "", "b"}},
    {"empty first line", "\r\na\r\n", {"", "a"}},
    {"only a line end", "\r\n", {""}},
    {"single line without any line end", "a", {}},
    {"empty buffer", "", {}},
    {"bare LF and CR are no line ends", "a\nb\rc", {}},
};

// Takes what the window has said when the old rows go.
class CallsAtClear : public ResultListener {
public:
    // The listener holds the window by reference, so the window must outlive it; the test detaches
    // it before it goes.
    explicit CallsAtClear(const RecorderWindow& window) : m_window(window) {}
    void OnRowsCleared() override { calls = m_window.Calls(); }
    std::vector<std::string> calls;

private:
    const RecorderWindow& m_window;
};

// Parameters are every pairing of a harvester kind with a line case.
class HarvestLines : public ::testing::TestWithParam<std::tuple<HarvesterKind, LinesCase>> {};

TEST_P(HarvestLines, OneNumberedRowPerLineBetweenStartAndEndTexts) {
    const auto& [kind, c] = GetParam();
    FakeMarket market;
    // Only the expected lines get an accepted page; any other address has no answer.
    for (const auto& line : c.lines)
        market.Answer(kind.pageAddress(line), kind.page);
    // The item list is empty because the text under test is handed to the harvester directly.
    const SearchContext context = market.Context({});
    ResultTable& results = context.state->Results();
    // Three old rows make the clearing visible: none of them may survive, since the row count must
    // equal the line count.
    for (int i = 0; i < 3; ++i)
        results.AppendRow("old", ItemKey{kind.market, "old"});
    CallsAtClear atClear(*market.window);
    results.SetListener(&atClear);
    kind.harvest(context, c.text);
    results.SetListener(nullptr);

    const RecorderWindow& window = *market.window;
    const std::vector<std::string>& calls = window.calls;
    // At least the first status, the unlock and the end text.
    ASSERT_GE(calls.size(), 3u);
    // The status first, then the old rows go.
    EXPECT_EQ(calls[0], "status:" + G("正在下载数据中……"));
    // When the rows were cleared only the first status had been sent, so the status comes first
    // and the clearing second.
    EXPECT_EQ(atClear.calls, std::vector<std::string>{calls[0]});
    EXPECT_EQ(calls[calls.size() - 2], "unlock");
    // No lines means the run fails and ends with the failure text instead of the completion text.
    const bool fails = c.lines.empty();
    EXPECT_EQ(calls.back(), "status:" + (fails ? G("下载失败，请清除COOKIES缓存后再重试！") : G("已完成任务！")));
    // Exactly two statuses: the first one and the end text.
    EXPECT_EQ(window.statuses.size(), 2u);

    const std::vector<ResultRow> rows = market.Results().Rows();
    ASSERT_EQ(rows.size(), c.lines.size());
    std::vector<std::string> pages;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(rows[i].cells[0], std::to_string(i + 1));
        EXPECT_EQ(rows[i].cells[1], "T");
        // The key is whatever KeyOfLine makes of the market and the line.
        EXPECT_EQ(rows[i].key, KeyOfLine(kind.market, c.lines[i]));
        EXPECT_TRUE(rows[i].finished);
        pages.push_back(kind.pageAddress(c.lines[i]));
    }
    // Each page once and in line order, so no accepted page is asked for again.
    EXPECT_EQ(market.Fetches(), pages);
}

INSTANTIATE_TEST_SUITE_P(Cases, HarvestLines,
                         ::testing::Combine(::testing::ValuesIn(kinds), ::testing::ValuesIn(linesCases)),
                         [](const auto& testInfo) {
                             std::string name =
                                 std::string(std::get<0>(testInfo.param).name) + "_" + std::get<1>(testInfo.param).name;
                             // Test names may hold only letters, digits and underscores, so spaces
                             // and other signs become underscores.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The one-argument form reads the state's item buffer, which Context builds from the ids with each
// line ended by CR LF.
TEST(HarvestLines, ReadsTheItemBufferOfTheSearchAndLeavesItUnchanged) {
    FakeMarket market;
    market.Answer("http://item.taobao.com/item.htm?id=11", G("<title>A-淘宝网</title>"));
    market.Answer("http://item.taobao.com/item.htm?id=22", G("<title>B-淘宝网</title>"));
    const SearchContext context = market.Context({"11", "22"});
    TaobaoItemHarvester(context);
    ASSERT_EQ(market.Rows().size(), 2u);
    EXPECT_EQ(market.Rows()[1][1], "B");
    EXPECT_EQ(context.state->ItemIds().Text(), "11\r\n22\r\n");
}

struct ChoiceCase {
    const char* shopAddress;
    bool taobao;
};

// The harvester of the base address's market runs on the state's buffer, to
// the end of the harvest.
TEST(RunHarvester, ChoosesTaobaoOnlyWhenTheShopAddressHoldsTheTaobaoDomain) {
    // Taobao is chosen whenever the lowercase text "taobao.com" appears anywhere, even inside a
    // tmall.com host; the uppercase form and the empty address both fall to Tmall.
    const ChoiceCase cases[] = {
        {"http://shop1.taobao.com", true},  {"http://taobao.com.tmall.com", true}, {"http://nike.tmall.com", false},
        {"http://shop1.TAOBAO.com", false}, {"http://x.example.com", false},       {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shopAddress);
        FakeMarket market;
        // Both harvesters' pages are answered, so whichever one runs finds its page, and the
        // fetched address shows which one ran.
        market.Answer("http://item.taobao.com/item.htm?id=9", G("<title>W-淘宝网</title>"));
        market.Answer("9", "<title>W-tmall.com");
        const SearchContext context = market.Context({"9"}, c.shopAddress);
        RunHarvester(context);
        const std::string expected = c.taobao ? "http://item.taobao.com/item.htm?id=9" : "9";
        EXPECT_EQ(market.Fetches(), std::vector<std::string>{expected});
        ASSERT_EQ(market.Rows().size(), 1u);
        EXPECT_EQ(market.Rows()[0][1], "W");
        EXPECT_EQ(market.Results().Row(0).key.market, c.taobao ? Market::Taobao : Market::Tmall);
        // The controls end unlocked and the last status is the completion text.
        EXPECT_FALSE(Recorder(context).locked);
        EXPECT_EQ(Recorder(context).status, G("已完成任务！"));
    }
}

}  // namespace
}  // namespace rongfan
