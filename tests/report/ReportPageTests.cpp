/*
 * Renders the result list as a page and checks its layout and escaping. The checks cover the two
 * templates and the cell count per row, row numbers taken from position, a title and cells that
 * cannot fill the template's placeholders, and quotes in addresses kept inside their attributes.
 * The fixtures convert cells from UTF-8 to GBK, so expected markup with Chinese goes through G
 * too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/Report.h"
#include "report/ReportPage.h"
#include "report/ReportTemplate.h"
#include "ReportFixtures.h"

namespace rongfan {
namespace {

using testing::Cells;
using testing::CountOf;
using testing::RowLine;
using testing::SplitRows;

// Converts a UTF-8 literal to GBK so it can be searched for in the page's bytes.
std::string G(const char* utf8) { return Utf8ToGbk(utf8); }

// A Tmall report leaves the 30-day cells out of every row and of its header,
// whatever the rows hold; a Taobao report has them all.
TEST(ReportPage, EveryRowTakesTheLayoutOfTheTemplate) {
    // The same rows go through both layouts. With the flag set each row has 8 cells and the header
    // has the 30-day cell; without it rows have 6 cells and that header cell is missing.
    for (const bool taobao : {true, false}) {
        const std::string page = RenderReport(Cells(testing::TaobaoRows()), taobao, "t");
        const std::vector<std::string> rows = SplitRows(RowLine(page));
        ASSERT_EQ(rows.size(), 3u);
        for (const std::string& row : rows) EXPECT_EQ(CountOf(row, "<td>"), taobao ? 8 : 6) << row;
        EXPECT_EQ(page.find(G("<td>30天成交</td>")) != std::string::npos, taobao);
    }
}

TEST(ReportPage, RowsAreNumberedByPositionNotByTheIndexCell) {
    // The index cells repeat, are empty or are not numbers, yet the rows must read 1 to 11 in
    // order.
    const std::vector<std::string> rows =
        SplitRows(RowLine(RenderReport(Cells({{"7", "a"}, {"", "b"}, {"x", "c"}, {"7", "d"}, {"7", "e"}, {"7", "f"},
                                              {"7", "g"}, {"7", "h"}, {"7", "i"}, {"7", "j"}, {"7", "k"}}),
                                       false, "t")));
    ASSERT_EQ(rows.size(), 11u);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].rfind("<tr><td>" + std::to_string(i + 1) + "</td>", 0), 0u) << rows[i];
}

TEST(ReportPage, TitleIsEscapedAndCellsCannotActAsPlaceholders) {
    const std::string page =
        RenderReport(Cells({{"1", "[title] <tr>[mirelvanto]</tr>", "", "", "", "", "", "u", "p"}}), true, G("甲&乙"));

    // [title] in the cell must not be replaced, so the escaped title appears once, in the title
    // element. [mirelvanto] appears once, as cell text.
    EXPECT_NE(page.find(G("<title>榕帆 甲&amp;乙 云栈")), std::string::npos);
    EXPECT_EQ(CountOf(page, G("甲&amp;乙")), 1);
    EXPECT_NE(page.find("<td>[title] &lt;tr&gt;[mirelvanto]&lt;/tr&gt;</td>"), std::string::npos);
    EXPECT_EQ(CountOf(page, "[mirelvanto]"), 1);
}

TEST(ReportPage, QuotesInAddressesStayInsideTheirAttributes) {
    const std::string row = SplitRows(RowLine(RenderReport(
                                          Cells({{"1", "t", "", "", "", "", "", "http://i/\"><script>x</script>",
                                                  "http://img/x.jpg\" onerror=\"alert(1)"}}),
                                          true, "t")))
                                .at(0);
    // Quotes and angle brackets in both addresses become entities, so neither can close its
    // attribute or open a tag.
    EXPECT_NE(row.find("<a href=\"http://i/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\" target=\"_blank\">"),
              std::string::npos)
        << row;
    EXPECT_NE(row.find("<img src=\"http://img/x.jpg&quot; onerror=&quot;alert(1)\" alt="), std::string::npos) << row;
    EXPECT_EQ(row.find("<script>"), std::string::npos);
}

// Removing the two 30-day header lines from one template must give the other exactly. Equal counts
// of CRLF and LF, 28 each, show there is no bare LF.
TEST(ReportPage, TemplatesDifferOnlyByTheThirtyDayHeaderLines) {
    std::string taobao = TaobaoReportTemplate();
    const std::string lines = G("    <td>30天成交</td>\r\n    <td>30天收货</td>\r\n");
    const std::size_t at = taobao.find(lines);
    ASSERT_NE(at, std::string::npos);
    taobao.erase(at, lines.size());
    EXPECT_EQ(taobao, TmallReportTemplate());
    EXPECT_EQ(CountOf(TaobaoReportTemplate(), "\r\n"), 28);
    EXPECT_EQ(CountOf(TaobaoReportTemplate(), "\n"), 28);
}

}  // namespace
}  // namespace rongfan
