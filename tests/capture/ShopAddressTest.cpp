#include "capture/ShopAddress.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/RecorderWindow.h"
#include "text/Gbk.h"
#include "search/SearchState.h"

namespace rongfan {
namespace {

using testing::RecorderWindow;

// These two bytes are spliced into typed texts; the expected values show the space step removing
// them like an ASCII space, both inside the host and at the ends, while a tab is kept.
const std::string FullWidthSpace = "\xA1\xA1";

// One typed text and what each launch step should leave. The three after* texts are checked for
// every row, because the window sees them even on refusal; base, kind and searchUrl are compared
// only when accepted, so refused rows leave them empty and Neither.
struct LaunchCase {
    const char* name;
    std::string typed;
    std::string afterRemoveSpaces;
    std::string afterScheme;
    std::string afterPrefix;
    bool accepted;
    std::string base;  // expected only when accepted
    ShopKind kind;
    std::string searchUrl;
};

// gtest names the case instead of dumping its bytes.
void PrintTo(const LaunchCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<LaunchCase> launchCases() {
    const std::string taobaoPath = "/search.htm?orderType=hotsell_desc";
    const std::string tmallPath = "/search.htm?search=y";
    // Accepted rows come first. Each refused row either puts a lower-case marker somewhere other
    // than a well-formed host (query, path, user information, leading labels, a bracketed literal,
    // or after ?, # or a backslash) or breaks the host itself (empty label, trailing dot,
    // non-digit port, percent escape). The two capital-host rows differ: shop.TAOBAO.COM/tmall.x
    // is accepted as Tmall, keeping the host as typed, while SHOP.TAOBAO.COM, with no lower-case
    // marker, is refused.
    return {
        {"spaces_fullwidth_and_mixed_case_https",
         " HtTpS://shop 12" + FullWidthSpace + "3.taobao.com/search.htm?q=a b ",
         "HtTpS://shop123.taobao.com/search.htm?q=ab", "http://shop123.taobao.com/search.htm?q=ab",
         "http://shop123.taobao.com/search.htm?q=ab", true, "http://shop123.taobao.com", ShopKind::TaobaoShop,
         "http://shop123.taobao.com" + taobaoPath},
        {"no_scheme_gets_one", "abc.tmall.com", "abc.tmall.com", "abc.tmall.com", "http://abc.tmall.com", true,
         "http://abc.tmall.com", ShopKind::TmallShop, "http://abc.tmall.com" + tmallPath},
        {"plain_scheme_not_prefixed_again", "http://abc.tmall.hk/", "http://abc.tmall.hk/", "http://abc.tmall.hk/",
         "http://abc.tmall.hk/", true, "http://abc.tmall.hk", ShopKind::TmallShop, "http://abc.tmall.hk" + tmallPath},
        {"every_https_replaced", "https://x.taobao.com/?r=HTTPS://y", "https://x.taobao.com/?r=HTTPS://y",
         "http://x.taobao.com/?r=http://y", "http://x.taobao.com/?r=http://y", true, "http://x.taobao.com",
         ShopKind::TaobaoShop, "http://x.taobao.com" + taobaoPath},
        // The scheme test is byte-exact: the capitalised scheme would become the
        // host "HTTP", which is no marketplace host.
        {"capital_plain_scheme_reads_as_host_and_is_refused", "HTTP://shop.taobao.com/", "HTTP://shop.taobao.com/",
         "HTTP://shop.taobao.com/", "http://HTTP://shop.taobao.com/", false, "", ShopKind::Neither, ""},
        // A marker in the path or query lets the text pass, but the host decides the kind.
        {"taobao_marker_only_in_query", "http://x.tmall.com/?u=shop.taobao.com", "http://x.tmall.com/?u=shop.taobao.com",
         "http://x.tmall.com/?u=shop.taobao.com", "http://x.tmall.com/?u=shop.taobao.com", true, "http://x.tmall.com",
         ShopKind::TmallShop, "http://x.tmall.com" + tmallPath},
        {"tmall_marker_only_in_path_host_in_capitals", "shop.TAOBAO.COM/tmall.x", "shop.TAOBAO.COM/tmall.x",
         "shop.TAOBAO.COM/tmall.x", "http://shop.TAOBAO.COM/tmall.x", true, "http://shop.TAOBAO.COM",
         ShopKind::TmallShop, "http://shop.TAOBAO.COM" + tmallPath},
        {"marketplace_domain_itself", "taobao.com", "taobao.com", "taobao.com", "http://taobao.com", true,
         "http://taobao.com", ShopKind::TaobaoShop, "http://taobao.com" + taobaoPath},
        {"port_kept", "http://shop.taobao.com:8080/x", "http://shop.taobao.com:8080/x", "http://shop.taobao.com:8080/x",
         "http://shop.taobao.com:8080/x", true, "http://shop.taobao.com:8080", ShopKind::TaobaoShop,
         "http://shop.taobao.com:8080" + taobaoPath},
        {"taobao_wins_over_tmall_in_host", "a.tmall.taobao.com", "a.tmall.taobao.com", "a.tmall.taobao.com",
         "http://a.tmall.taobao.com", true, "http://a.tmall.taobao.com", ShopKind::TaobaoShop,
         "http://a.tmall.taobao.com" + taobaoPath},
        {"tabs_stay", "\tshop.taobao.com", "\tshop.taobao.com", "\tshop.taobao.com", "http://\tshop.taobao.com", true,
         "http://\tshop.taobao.com", ShopKind::TaobaoShop, "http://\tshop.taobao.com" + taobaoPath},
        {"empty_is_rejected", "", "", "", "", false, "", ShopKind::Neither, ""},
        {"only_spaces_are_rejected_and_left_empty", "  " + FullWidthSpace + " ", "", "", "", false, "",
         ShopKind::Neither, ""},
        {"other_site_rejected_after_prefix", "www.example.com", "www.example.com", "www.example.com",
         "http://www.example.com", false, "", ShopKind::Neither, ""},
        // Addresses whose host is another site's, whatever marker they carry.
        {"other_host_marker_in_query", "evil.example/?taobao.com", "evil.example/?taobao.com",
         "evil.example/?taobao.com", "http://evil.example/?taobao.com", false, "", ShopKind::Neither, ""},
        {"other_host_marker_in_path", "example.com/tmall.x", "example.com/tmall.x", "example.com/tmall.x",
         "http://example.com/tmall.x", false, "", ShopKind::Neither, ""},
        {"marketplace_as_user_information", "x.taobao.com@evil.example", "x.taobao.com@evil.example",
         "x.taobao.com@evil.example", "http://x.taobao.com@evil.example", false, "", ShopKind::Neither, ""},
        {"user_information_before_a_marketplace_host", "tmall.@shop.taobao.com", "tmall.@shop.taobao.com",
         "tmall.@shop.taobao.com", "http://tmall.@shop.taobao.com", false, "", ShopKind::Neither, ""},
        {"marketplace_as_first_labels", "taobao.com.evil.example", "taobao.com.evil.example",
         "taobao.com.evil.example", "http://taobao.com.evil.example", false, "", ShopKind::Neither, ""},
        {"address_literal", "http://[::1]/taobao.com", "http://[::1]/taobao.com", "http://[::1]/taobao.com",
         "http://[::1]/taobao.com", false, "", ShopKind::Neither, ""},
        {"query_without_slash", "evil.example?taobao.com", "evil.example?taobao.com", "evil.example?taobao.com",
         "http://evil.example?taobao.com", false, "", ShopKind::Neither, ""},
        {"fragment_without_slash", "evil.example#.tmall.com", "evil.example#.tmall.com", "evil.example#.tmall.com",
         "http://evil.example#.tmall.com", false, "", ShopKind::Neither, ""},
        {"backslash_is_a_slash_to_a_browser", "evil.example\\.taobao.com", "evil.example\\.taobao.com",
         "evil.example\\.taobao.com", "http://evil.example\\.taobao.com", false, "", ShopKind::Neither, ""},
        {"marker_not_at_a_label", "nottaobao.com", "nottaobao.com", "nottaobao.com", "http://nottaobao.com", false, "",
         ShopKind::Neither, ""},
        {"empty_label", "a..taobao.com", "a..taobao.com", "a..taobao.com", "http://a..taobao.com", false, "",
         ShopKind::Neither, ""},
        {"trailing_dot", "shop.taobao.com.", "shop.taobao.com.", "shop.taobao.com.", "http://shop.taobao.com.", false,
         "", ShopKind::Neither, ""},
        {"port_not_digits", "shop.taobao.com:http", "shop.taobao.com:http", "shop.taobao.com:http",
         "http://shop.taobao.com:http", false, "", ShopKind::Neither, ""},
        {"percent_encoded_host", "shop%2etaobao.com", "shop%2etaobao.com", "shop%2etaobao.com",
         "http://shop%2etaobao.com", false, "", ShopKind::Neither, ""},
        {"markers_are_case_sensitive", "SHOP.TAOBAO.COM", "SHOP.TAOBAO.COM", "SHOP.TAOBAO.COM",
         "http://SHOP.TAOBAO.COM", false, "", ShopKind::Neither, ""},
    };
}

// Fixture over the table; together with PrintTo, a failure names its row instead of dumping bytes.
class LaunchTable : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchTable, DecideLaunchGivesEachStep) {
    const LaunchCase& c = GetParam();
    // DecideLaunch returns every intermediate text, so a failure points at the step that went
    // wrong.
    const LaunchDecision d = DecideLaunch(c.typed);
    EXPECT_EQ(d.afterRemoveSpaces, c.afterRemoveSpaces);
    EXPECT_EQ(d.afterScheme, c.afterScheme);
    EXPECT_EQ(d.afterPrefix, c.afterPrefix);
    // ASSERT rather than EXPECT, so that a wrong verdict stops the test before it compares fields
    // that refused rows leave unset.
    ASSERT_EQ(d.accepted, c.accepted);
    if (!c.accepted) return;
    EXPECT_EQ(d.baseAddress, c.base);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.searchUrl, c.searchUrl);
}

// The click handler: the window sees each cleaned text, then either the
// message box alone or the whole launch in its order.
TEST_P(LaunchTable, LaunchSearchDrivesTheWindow) {
    const LaunchCase& c = GetParam();
    RecorderWindow window;
    SearchState state;
    // The state starts with an earlier search's URL, captured page and one item, so the test can
    // tell whether a launch kept or reset them.
    state.SetSearchUrl("http://old.taobao.com/search.htm?orderType=hotsell_desc");
    state.SetCapturedPage("old page ?mid=w-1-0");
    state.ItemIds().AppendUnique("111");

    const bool launched = LaunchSearch(window, state, c.typed);

    EXPECT_EQ(launched, c.accepted);
    std::vector<std::string> expected = {"address:" + c.afterRemoveSpaces, "address:" + c.afterScheme,
                                         "address:" + c.afterPrefix};
    // On refusal, the message is the only further call. The box keeps the prefixed text, the
    // window stays unlocked and the earlier search state is untouched.
    if (!c.accepted) {
        expected.push_back("message:" + RF_GBK("请输入淘宝店或天猫店首页网址！"));
        EXPECT_EQ(window.calls, expected);
        EXPECT_EQ(window.shopAddress, c.afterPrefix);
        EXPECT_FALSE(window.locked);
        EXPECT_EQ(state.SearchUrl(), "http://old.taobao.com/search.htm?orderType=hotsell_desc");
        EXPECT_EQ(state.ItemIds().LineCount(), 1u);
        return;
    }
    // On acceptance, the box is set to the base address before the lock, the status and the
    // capture, in exactly that order.
    expected.push_back("address:" + c.base);
    expected.push_back("lock");
    expected.push_back("status:" + RF_GBK("正在分析商品地址中……"));
    expected.push_back("capture");
    EXPECT_EQ(window.calls, expected);
    EXPECT_EQ(window.shopAddress, c.base);
    EXPECT_TRUE(window.locked);
    EXPECT_EQ(state.SearchUrl(), c.searchUrl);
    EXPECT_EQ(state.BaseAddress(), c.base);
    // A new search must not list the items of the one before.
    EXPECT_EQ(state.ItemIds().LineCount(), 0u);
    EXPECT_EQ(state.ItemIds().Text(), "");
    EXPECT_EQ(state.CapturedPage(), "");
}

// Each row's name becomes the test name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(TypedTexts, LaunchTable, ::testing::ValuesIn(launchCases()),
                         [](const ::testing::TestParamInfo<LaunchCase>& param) { return std::string(param.param.name); });

// ClassifyShop reads the whole text: taobao.com anywhere outweighs a Tmall host, as the query row
// shows, whereas tmallx.com matches neither.
TEST(ClassifyShop, TellsTheThreeOutcomesApart) {
    const struct {
        const char* text;
        ShopKind kind;
    } cases[] = {
        {"http://shop.taobao.com", ShopKind::TaobaoShop}, {"http://shop.tmall.com", ShopKind::TmallShop},
        {"http://shop.tmall.hk", ShopKind::TmallShop},    {"http://x.tmall.com/?from=taobao.com", ShopKind::TaobaoShop},
        {"http://tmallx.com", ShopKind::Neither},         {"", ShopKind::Neither},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyShop(c.text), c.kind) << c.text;
}

// The list's widths as the window starts: title 280, the 30-day columns 90 each.
class Widths final : public ColumnWidths {
public:
    int ColumnWidth(int column) override { return m_widths.at(static_cast<std::size_t>(column)); }
    void SetColumnWidth(int column, int width) override { m_widths.at(static_cast<std::size_t>(column)) = width; }

private:
    std::vector<int> m_widths{40, 280, 120, 70, 90, 90, 80, 0, 0};
};

// Tmall widens the title from 280 to 460, which is 280 plus the two 90s it takes, and sets columns
// 4 and 5 to 0. Taobao after Tmall restores 280/90/90, a repeat of the same kind changes nothing,
// and column 2 stays at 120 in every case.
TEST(ApplyColumnLayout, SwitchesOnlyWhenTheKindChanges) {
    const struct {
        const char* name;
        std::vector<ShopKind> searches;
        int title, deals, received;
    } cases[] = {
        {"taobao_on_fresh_window_changes_nothing", {ShopKind::TaobaoShop}, 280, 90, 90},
        {"tmall_hides_30_day_columns", {ShopKind::TmallShop}, 460, 0, 0},
        {"two_tmall_searches_same_as_one", {ShopKind::TmallShop, ShopKind::TmallShop}, 460, 0, 0},
        {"tmall_then_taobao_restores", {ShopKind::TmallShop, ShopKind::TaobaoShop}, 280, 90, 90},
        {"taobao_twice_after_tmall", {ShopKind::TmallShop, ShopKind::TaobaoShop, ShopKind::TaobaoShop}, 280, 90, 90},
    };
    for (const auto& c : cases) {
        // Each case starts from fresh widths, so no earlier case's switch carries over.
        Widths widths;
        for (ShopKind kind : c.searches)
            ApplyColumnLayout(widths, kind);
        EXPECT_EQ(widths.ColumnWidth(1), c.title) << c.name;
        EXPECT_EQ(widths.ColumnWidth(4), c.deals) << c.name;
        EXPECT_EQ(widths.ColumnWidth(5), c.received) << c.name;
        EXPECT_EQ(widths.ColumnWidth(2), 120) << c.name;
    }
}

TEST(LaunchSearch, TheKindFollowsTheHostAlone) {
    const struct {
        const char* typed;
        ShopKind kind;
    } cases[] = {{"abc.tmall.com", ShopKind::TmallShop},
                 {"abc.taobao.com", ShopKind::TaobaoShop},
                 {"abc.tmall.com/?from=taobao.com", ShopKind::TmallShop}};
    for (const auto& c : cases) {
        RecorderWindow window;
        SearchState state;
        ASSERT_TRUE(LaunchSearch(window, state, c.typed)) << c.typed;
        EXPECT_EQ(state.Kind(), c.kind) << c.typed;
    }
}

}  // namespace
}  // namespace rongfan
