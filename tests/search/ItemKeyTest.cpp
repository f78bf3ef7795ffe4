#include "search/ItemKey.h"

#include <gtest/gtest.h>

#include <string>

namespace rongfan {
namespace {

// The id a key holds is the one the market's harvester asks for: a Taobao line
// is the id itself, a Tmall line an address read up to its next "id=".
TEST(KeyOfLine, TheIdAsTheHarvesterOfTheMarketReadsIt) {
    const struct {
        Market market;
        std::string line;
        std::string id;
    } cases[] = {
        {Market::Taobao, "37498952035", "37498952035"},
        {Market::Taobao, "http://item.taobao.com/item.htm?id=5", "http://item.taobao.com/item.htm?id=5"},
        {Market::Taobao, "", ""},
        {Market::Tmall, "http://detail.tmall.com/item.htm?id=7", "7"},
        {Market::Tmall, "http://detail.tmall.hk/hk/item.htm?id=8", "8"},
        {Market::Tmall, "http://detail.tmall.com/item.htm?id=7&sid=5", "7&s"},
        {Market::Tmall, "http://detail.tmall.com/item.htm?id=", ""},
        {Market::Tmall, "http://detail.tmall.com/item.htm?x=7", ""},
        {Market::Tmall, "9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ItemKey key = KeyOfLine(c.market, c.line);
        EXPECT_EQ(key.market, c.market);
        EXPECT_EQ(key.id, c.id);
    }
}

TEST(ItemKey, TheSameIdOnTheOtherMarketIsAnotherItem) {
    EXPECT_EQ((ItemKey{Market::Tmall, "7"}), KeyOfLine(Market::Tmall, "http://detail.tmall.com/item.htm?id=7"));
    EXPECT_NE((ItemKey{Market::Taobao, "7"}), (ItemKey{Market::Tmall, "7"}));
}

}  // namespace
}  // namespace rongfan
