#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeMarket.h"
#include "walkers/Walkers.h"

namespace rongfan {
namespace {

using testing::FakeMarket;
using testing::Recorder;

// The listing tick chooses by the base address the launch left in the state
// and the captured page; the walker it names runs and hands over to the harvest.
TEST(ChooseListingWalker, ChoosesByTheStatesBaseAddressAndCapturedPage) {
    const struct {
        const char* name;
        std::string shop;
        std::string captured;
        WalkerChoice choice;
        std::vector<std::string> fetches;
    } cases[] = {
        {"taobao_async",
         "http://s.taobao.com",
         "?mid=w-9-0&x",
         WalkerChoice::TaobaoAsync,
         {"http://s.taobao.com/i/asynSearch.htm?path=/search.htm&search=y&pageNo=1&mid=w-9-0"}},
        // The plain walker reads page 1 from the captured page: one page, no fetch.
        {"taobao_plain", "http://s.taobao.com", "page-info>1/1", WalkerChoice::TaobaoPlain, {}},
        {"tmall",
         "http://t.tmall.com",
         "?mid=w-8-0&x",
         WalkerChoice::Tmall,
         {"http://t.tmall.com/i/asynSearch.htm?mid=w-8-0&path=/search.htm&&search=y&pageNo=1"}},
        {"neither_marketplace", "http://example.com", "?mid=w-1-0 page-info>1/1", WalkerChoice::None, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMarket market;
        const SearchContext context = market.WalkContext(c.shop, c.captured);
        const WalkerChoice choice = ChooseListingWalker(context);
        EXPECT_EQ(choice, c.choice);
        RunWalker(choice, context);
        EXPECT_EQ(market.Fetches(), c.fetches);
        if (c.choice == WalkerChoice::None) {
            EXPECT_TRUE(market.Events().empty());
            EXPECT_TRUE(Recorder(context).Calls().empty());
        } else {
            EXPECT_EQ(Recorder(context).Calls(), std::vector<std::string>{"arm:harvest"});
        }
    }
}

TEST(RunWalker, RunsTheNamedWalkerOnTheCallingThread) {
    const struct {
        WalkerChoice choice;
        std::string firstEvent;
    } cases[] = {
        {WalkerChoice::TaobaoAsync,
         "GET http://s.taobao.com/i/asynSearch.htm?path=/search.htm&search=y&pageNo=1&mid=w"},
        {WalkerChoice::TaobaoPlain, "sleep 1000"},
        {WalkerChoice::Tmall, "clear temporary"},
    };
    for (const auto& c : cases) {
        FakeMarket market;
        // A page that suits none of them: each walker's own first step shows which one ran.
        const SearchContext context = market.WalkContext("http://s.taobao.com", "x?mid=w&page-info>1/1");
        RunWalker(c.choice, context);
        ASSERT_FALSE(market.Events().empty());
        EXPECT_EQ(market.Events().front(), c.firstEvent);
    }
}

}  // namespace
}  // namespace rongfan
