#pragma once
// What identifies an item across runs: its marketplace and its id. The id of a
// Taobao item is its line in the item buffer; a Tmall line is a whole item
// address, whose id is the text after its first "id=".
#include <string>
#include <string_view>

namespace rongfan {

enum class Market { Taobao, Tmall };

struct ItemKey {
    Market market = Market::Taobao;
    std::string id;  // ASCII digits for every real item; bytes as the line holds them otherwise

    friend bool operator==(const ItemKey&, const ItemKey&) = default;
};

// The key of an item buffer line, as the harvester of `market` reads its id.
ItemKey KeyOfLine(Market market, std::string_view line);

}  // namespace rongfan
