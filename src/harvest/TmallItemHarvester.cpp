#include "harvest/CutText.h"
#include "harvest/HarvestSteps.h"
#include "harvest/Harvesters.h"
#include "host/EndpointTable.h"

namespace rongfan {
namespace {

std::string itemAddress(std::string_view itemId) {
    std::string address = "https://";
    address.append(EndpointTable::TmallItemHost).append("/item.htm?id=").append(itemId);
    return address;
}

// Columns 4 and 5: one request. `page` is quote-free; the query is cut from the
// page as fetched, where a double quote ends it.
void harvestDetailSkip(const SearchContext& context, int row, std::string_view page, std::string_view fetched) {
    if (!ContainsText(page, DetailSkipMarker())) return;
    const std::string_view query = CutText(fetched, DetailSkipMarker(), "\"");
    const Text address = RemoveSpaces("http://" + DetailSkipMarker() + std::string(query));
    WriteDetailSkipCells(context, row, NormaliseDetailSkip(FetchText(context, address)));
}

// Column 6 from the rating service, asked once by item id and product id.
void harvestRating(const SearchContext& context, int row, std::string_view page, std::string_view itemId) {
    const auto productId = CutIfFound(page, "spuId:", ",");
    if (!productId) return;
    std::string address = "http://";
    address.append(EndpointTable::TmallRateHost)
        .append("/list_dsr_info.htm?itemId=")
        .append(itemId)
        .append("&spuId=")
        .append(*productId)
        .append("&callback=jsonp160");
    const Text service = ReplaceText(RemoveQuotes(FetchText(context, RemoveSpaces(RemoveQuotes(address)))), "}", ",");
    if (const auto total = CutIfFound(service, "rateTotal:", ","))
        WriteCell(context, row, ResultColumn::Reviews, *total);
}

}  // namespace

void HarvestTmallItem(const SearchContext& context, int row, std::string_view line) {
    const std::string_view itemId = SplitPiece(line, "id=", 2);
    const std::string& titleEnd = ItemPageMarker(Market::Tmall);

    const std::optional<Text> fetched = FetchItemPage(context, line, titleEnd, ItemDeadlineFrom(context));
    if (!fetched) {
        WriteCell(context, row, ResultColumn::Url, itemAddress(itemId));
        return;
    }

    if (const auto title = CutIfFound(*fetched, "<title>", titleEnd))
        WriteCell(context, row, ResultColumn::Title, *title);
    // Values are written with or without double quotes around them; without
    // the quotes every cut below reads them alike.
    const Text page = RemoveQuotes(*fetched);
    if (const auto price = CutIfFound(page, "defaultItemPrice:", ","))
        WriteCell(context, row, ResultColumn::Price, RemoveSpaces(*price));
    HarvestCollections(context, row, page);
    harvestDetailSkip(context, row, page, *fetched);
    harvestRating(context, row, page, itemId);
    WriteCell(context, row, ResultColumn::Url, itemAddress(itemId));
    if (const auto thumbnail = CutIfFound(page, "J_UlThumb", "_60x60q90.jpg"))
        WriteCell(context, row, ResultColumn::Picture, "http://" + std::string(SplitPiece(*thumbnail, "src=//", 2)));
}

void TmallItemHarvester(const SearchContext& context) {
    // Read once: the walker that filled the buffer has ended before the harvest starts.
    TmallItemHarvester(context, context.state->ItemIds().Text());
}

void TmallItemHarvester(const SearchContext& context, std::string_view itemIdText) {
    HarvestLines(context, itemIdText, Market::Tmall, &HarvestTmallItem);
}

}  // namespace rongfan
