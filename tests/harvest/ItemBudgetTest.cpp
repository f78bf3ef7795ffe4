// One item's time across its attempts: once it is spent, the item asks
// nothing again and keeps what it has (its page and each service are still
// asked once), so a dead item cannot hold a run for minutes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "harvest/Harvesters.h"
#include "support/FakeMarket.h"
#include "text/Gbk.h"

namespace rongfan {
namespace {

using testing::FakeMarket;

const std::string TaobaoPage = "http://item.taobao.com/item.htm?id=7";
const std::string TmallPage = "http://detail.tmall.com/item.htm?id=7";
const std::string Counter = "http://count.taobao.com/counter3?keys=ICCP_1_7&callback=json";
const std::string Skip = "http://detailskip.taobao.com/json/ifq.htm?id=7&sid=9";
const std::string Rate = "http://rate.taobao.com/detailCount.do?itemId=7&callback=jsonp120";

TEST(ItemBudget, ASpentBudgetAsksEachSourceOnce) {
    // A page that names every service; none of them ever answers.
    const std::string servicesPage = Utf8ToGbk("<title>T-淘宝网</title>ICCP_1_7,") +
                                     "detailskip.taobao.com/json/ifq.htm?id=7&sid=9\" "
                                     "rateCounterApi:\"//rate.taobao.com/detailCount.do?itemId=7\"";
    const struct {
        const char* name;
        Market market;
        std::string line;
        std::string page;  // what the item page answers, every time
        std::vector<std::string> fetches;
    } cases[] = {
        {"Taobao item page never accepted", Market::Taobao, "7", "<title>login</title>", {TaobaoPage}},
        {"Tmall item page never accepted", Market::Tmall, TmallPage, "<title>login</title>", {TmallPage}},
        {"Taobao services never answer", Market::Taobao, "7", servicesPage, {TaobaoPage, Counter, Skip, Rate}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        market.Answer(c.market == Market::Taobao ? TaobaoPage : TmallPage, c.page);
        SearchContext context = market.Context({c.line}, "http://shop1.taobao.com");
        context.itemBudget = std::chrono::milliseconds(0);
        HarvestStepFor(c.market)(context, context.state->Results().AppendRow("1", {}), c.line);
        EXPECT_EQ(market.Fetches(), c.fetches);
        // The address needs no answer: it is written whatever came.
        EXPECT_FALSE(market.Results().Cell(0, ColumnIndex(ResultColumn::Url)).empty());
    }
}

TEST(ItemBudget, AttemptsStopOnceTheBudgetIsSpent) {
    // Every attempt takes at least 40 ms; with 100 ms the third attempt is the
    // last that can start, however slow the machine (ten without the budget).
    FakeMarket market;
    SearchContext context = market.Context({"7"});
    const FetchFunction answer = context.fetch;
    context.fetch = [answer](std::string_view address) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return answer(address);
    };
    context.itemBudget = std::chrono::milliseconds(100);
    HarvestTaobaoItem(context, context.state->Results().AppendRow("1", {}), "7");
    EXPECT_GE(market.FetchCount(TaobaoPage), 1);
    EXPECT_LE(market.FetchCount(TaobaoPage), 3);
}

}  // namespace
}  // namespace rongfan
