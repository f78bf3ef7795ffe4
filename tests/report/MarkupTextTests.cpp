/*
 * Pins down the text helpers the report views use: escaping for HTML and XML, cutting to a display
 * width, choosing which addresses become links, and number formatting. Each test is a table of
 * inputs with the exact expected output, run in a loop that names the failing case.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/Figures.h"
#include "report/MarkupText.h"

namespace rongfan {
namespace {

// References XML accepts pass through unchanged, so escaping text twice does not double them. Any
// other ampersand is escaped. Control characters other than tab and newline become replacement
// characters, as broken UTF-8 does; the three-byte surrogate gives three.
TEST(MarkupText, EscapesForHtmlAndXmlAlike) {
    const struct {
        const char* name;
        std::string text;
        std::string markup;
    } cases[] = {
        {"plain", "纯棉T恤 男款", "纯棉T恤 男款"},
        {"tags", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"quotes", "27\" 4K It's", "27&quot; 4K It&#39;s"},
        {"bare ampersand", "a & b", "a &amp; b"},
        {"already encoded stays once", "AT&amp;T &lt;b&gt; &quot;x&quot; &apos;",
         "AT&amp;T &lt;b&gt; &quot;x&quot; &apos;"},
        {"numeric references", "&#39; &#x4e2d; &#X4E2D;", "&#39; &#x4e2d; &#X4E2D;"},
        // XML knows no other names, and refuses references to characters it does not allow.
        {"HTML-only name", "a&nbsp;b", "a&amp;nbsp;b"},
        {"reference to a control character", "&#1; &#x0;", "&amp;#1; &amp;#x0;"},
        {"reference too long", "&#x1100000;", "&amp;#x1100000;"},
        {"unfinished reference", "&amp &#12", "&amp;amp &amp;#12"},
        {"control characters",
         std::string("a\x01"
                     "b\x1F"
                     "c\td\ne",
                     9),
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c\td\ne"},
        {"zero byte", std::string("a\0b", 3),
         "a\xEF\xBF\xBD"
         "b"},
        // Each byte that begins no whole character stands for one U+FFFD.
        {"broken UTF-8",
         "a\xE4\xB8"
         "b\xFF"
         "c\xC0\xAF",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkupText(c.text), c.markup) << c.name;
}

// Wide characters take two columns and the ellipsis one. A cut keeps one column free for the
// ellipsis. For width 7, "纯棉T恤" fits exactly (2+2+1+2 = 7). "纯棉T恤男款" must be cut to 6 columns: 纯棉T
// is 5, adding 恤 would make 7, so the result is "纯棉T…".
TEST(MarkupText, CutsToColumnsWithWideCharactersCountingTwo) {
    const struct {
        std::string text;
        int width;
        std::string cut;
    } cases[] = {
        {"abcdef", 6, "abcdef"},      {"abcdefg", 6, "abcde…"}, {"纯棉T恤", 7, "纯棉T恤"},
        {"纯棉T恤男款", 7, "纯棉T…"}, {"纯棉恤", 5, "纯棉…"},   {"", 3, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutToColumns(c.text, c.width), c.cut) << c.text << " " << c.width;
}

// Only http or https, in any letter case, followed by a host counts. A leading space, an inner
// space, other schemes, a scheme-relative address and an empty host are all refused.
TEST(MarkupText, OnlyWebAddressesAreLinks) {
    const struct {
        const char* address;
        bool link;
    } cases[] = {
        {"https://item.taobao.com/item.htm?id=1", true},
        {"HTTP://detail.tmall.com/item.htm?id=2", true},
        {"javascript:alert(1)", false},
        {" https://item.taobao.com/", false},
        {"https://item.taobao.com/a b", false},
        {"data:text/html,<script>", false},
        {"//item.taobao.com/item.htm?id=3", false},
        {"http://", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWebAddress(c.address), c.link) << c.address;
}

// MoneyText rounds to two places, so 0.005 shows as 0.01, and a negative that rounds to zero
// prints as 0.00 with no sign. PriceText drops decimals only for whole numbers. INT64_MIN checks
// grouping for the one value whose magnitude does not fit in int64.
TEST(Figures, NumbersAsPeopleReadThem) {
    EXPECT_EQ(GroupedCount(0), "0");
    EXPECT_EQ(GroupedCount(999), "999");
    EXPECT_EQ(GroupedCount(1000), "1,000");
    EXPECT_EQ(GroupedCount(-1234567), "-1,234,567");
    EXPECT_EQ(GroupedCount(INT64_MIN), "-9,223,372,036,854,775,808");
    EXPECT_EQ(MoneyText(1234.5), "1,234.50");
    EXPECT_EQ(MoneyText(0.005), "0.01");
    EXPECT_EQ(MoneyText(-0.001), "0.00");
    EXPECT_EQ(PriceText(50), "50");
    EXPECT_EQ(PriceText(12.5), "12.50");
    EXPECT_EQ(SignedCount(3), "+3");
    EXPECT_EQ(SignedCount(-2), "-2");
    EXPECT_EQ(SignedMoney(1.5), "+1.50");
    EXPECT_EQ(SignedMoney(-0.2), "-0.20");
}

}  // namespace
}  // namespace rongfan
