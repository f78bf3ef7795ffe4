/*
 * Taobao keeps the whole line as its id; any other market keeps piece 2 of SplitPiece on "id=".
 */
#include "search/ItemKey.h"

#include "text/Text.h"

namespace rongfan {

ItemKey KeyOfLine(Market market, std::string_view line) {
    if (market == Market::Taobao) return ItemKey{market, std::string(line)};
    return ItemKey{market, std::string(SplitPiece(line, "id=", 2))};
}

}  // namespace rongfan
