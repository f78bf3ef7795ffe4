// A harvest that is stopped keeps the rows it has, starts no further item,
// and leaves the end to the run: the controls stay locked and neither end
// text is shown.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "harvest/Harvesters.h"
#include "support/FakeMarket.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

using testing::FakeMarket;
using testing::Recorder;

struct StopCase {
    const char* name;
    Market market;
    int stopAtItem;    // the stop comes while this item's page is fetched (from 1)
    bool pageArrives;  // that page is accepted; otherwise it would be asked for again
};

std::string itemLine(Market market, int n) {
    return market == Market::Taobao ? std::to_string(n) : "http://detail.tmall.com/item.htm?id=" + std::to_string(n);
}
std::string pageAddress(Market market, int n) {
    return market == Market::Taobao ? "http://item.taobao.com/item.htm?id=" + std::to_string(n) : itemLine(market, n);
}
std::string acceptedPage(Market market) {
    return market == Market::Taobao ? Utf8ToGbk("<title>T-淘宝网</title>") : std::string("<title>T-tmall.com");
}

TEST(StoppedHarvest, KeepsItsRowsAndStartsNoFurtherItem) {
    const StopCase cases[] = {
        {"taobao_during_the_first_item", Market::Taobao, 1, true},
        {"taobao_during_the_second_item", Market::Taobao, 2, true},
        {"taobao_during_a_page_that_would_be_asked_for_again", Market::Taobao, 2, false},
        {"tmall_during_the_first_item", Market::Tmall, 1, true},
        {"tmall_during_the_second_item", Market::Tmall, 2, true},
        {"tmall_during_a_page_that_would_be_asked_for_again", Market::Tmall, 2, false},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        std::vector<std::string> lines;
        for (int n = 1; n <= 3; ++n) {
            lines.push_back(itemLine(c.market, n));
            const bool accepted = n != c.stopAtItem || c.pageArrives;
            market.Answer(pageAddress(c.market, n), accepted ? acceptedPage(c.market) : "<title>login</title>");
        }
        const std::string shop = c.market == Market::Taobao ? "http://shop1.taobao.com" : "http://nike.tmall.com";
        SearchContext context = market.Context(lines, shop);
        std::stop_source source;
        context.stop = source.get_token();
        const std::string stopAt = pageAddress(c.market, c.stopAtItem);
        context.fetch = [fetch = context.fetch, &source, stopAt](std::string_view address) {
            Bytes body = fetch(address);
            if (address == stopAt) source.request_stop();
            return body;
        };
        Recorder(context).LockSearch();
        RunHarvester(context);

        // Each item's page once, up to the item under way.
        std::vector<std::string> pages;
        for (int n = 1; n <= c.stopAtItem; ++n)
            pages.push_back(pageAddress(c.market, n));
        EXPECT_EQ(market.Fetches(), pages);
        const std::vector<ResultRow> rows = market.Results().Rows();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.stopAtItem));
        for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
            EXPECT_TRUE(rows[r].finished);
            EXPECT_EQ(rows[r].cells[1], "T");
        }
        EXPECT_EQ(rows.back().cells[1], c.pageArrives ? "T" : "");
        EXPECT_EQ(Recorder(context).statuses, std::vector<std::string>{Utf8ToGbk("正在下载数据中……")});
        EXPECT_TRUE(Recorder(context).locked);
    }
}

}  // namespace
}  // namespace rongfan
