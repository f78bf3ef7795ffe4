/*
 * Supplies the harvest's shared steps: fetching page text, retrying an item page within a per-item
 * deadline, cutting service answers into cells, and walking the list of item lines. HarvestLines
 * clears the result table, then HarvestRemainingLines goes through the lines. It skips finished
 * rows, blanks and redoes unfinished ones, appends known finished results whole, and lets the
 * market's ItemHarvestStep fill the rest. A row is marked finished only once its step returns
 * without a stop. EndHarvest runs only after the whole list, so a stop leaves the window's status
 * and search lock to the caller.
 */
#include "harvest/HarvestSteps.h"

#include "harvest/CutText.h"
#include "host/EndpointTable.h"
#include "text/Gbk.h"

namespace rongfan {

// The text ends at the first zero byte of the answer; with none, the whole answer is kept.
Text FetchText(const SearchContext& context, std::string_view address) {
    Bytes answer = context.fetch(address);
    // The answer becomes the page text in place: a page can be large and is
    // not copied only to drop what follows a zero byte.
    const std::size_t zero = answer.find('\0');
    if (zero != Bytes::npos) answer.resize(zero);
    return answer;
}

Text RemoveQuotes(std::string_view text) {
    return ReplaceText(text, "\"", "");
}

// A budget set on the context overrides HarvestLimits::ItemTimeBudget; the deadline is counted
// from the moment of this call.
ItemDeadline ItemDeadlineFrom(const SearchContext& context) {
    return std::chrono::steady_clock::now() + context.itemBudget.value_or(HarvestLimits::ItemTimeBudget);
}

// The first attempt is always allowed, even past the deadline, so every item is asked for at least
// once.
bool MayAttempt(int attempt, ItemDeadline deadline) {
    return attempt == 1 || std::chrono::steady_clock::now() < deadline;
}

std::optional<Text> FetchItemPage(const SearchContext& context, std::string_view address, std::string_view acceptMarker,
                                  ItemDeadline deadline) {
    // Attempts end at HarvestLimits::ItemPageAttempts, at a stop, or once a later attempt would
    // begin past the deadline.
    for (int attempt = 1;
         attempt <= HarvestLimits::ItemPageAttempts && !context.Stopped() && MayAttempt(attempt, deadline); ++attempt) {
        Text page = FetchText(context, address);
        // The pause follows every fetch, the accepted one included.
        context.sleep(HarvestLimits::ItemPagePause);
        // A page without the marker counts as a failed attempt and is fetched again; after the
        // last attempt the result is nothing.
        if (!page.empty() && ContainsText(page, acceptMarker)) return page;
    }
    return std::nullopt;
}

void HarvestCollections(const SearchContext& context, int row, std::string_view page) {
    // The key is the text between "ICCP_1_" and the next ","; with no key the item makes no
    // request and its cell stays as it was.
    const auto keyPiece = CutIfFound(page, "ICCP_1_", ",");
    if (!keyPiece) return;
    const Text key = RemoveSpaces(RemoveQuotes(*keyPiece));
    std::string address = "http://";
    address.append(EndpointTable::CounterHost).append("/counter3?keys=ICCP_1_").append(key).append("&callback=json");
    const Text service = RemoveQuotes(FetchText(context, address));
    const Text keyColon = key + ":";
    // The value lies between "key:" and the next "}"; when it is missing, the cell is not written.
    if (const auto value = CutIfFound(service, keyColon, "}"))
        WriteCell(context, row, ResultColumn::Collections, *value);
}

void WriteCell(const SearchContext& context, int row, ResultColumn column, std::string_view text) {
    context.state->Results().SetCell(row, ColumnIndex(column), text);
}

Text NormaliseDetailSkip(std::string_view answer) {
    // Spaces and tabs go first, then each "}" becomes ",", so a last field ends with a comma:
    // "{quanity:5}" becomes "{quanity:5,", and WriteDetailSkipCells then cuts "5".
    return ReplaceText(ReplaceText(RemoveSpaces(answer), "\t", ""), "}", ",");
}

void WriteDetailSkipCells(const SearchContext& context, int row, std::string_view service) {
    if (const auto deals = CutIfFound(service, "quanity:", ",")) WriteCell(context, row, ResultColumn::Deals30, *deals);
    if (const auto received = CutIfFound(service, "confirmGoods:", ","))
        WriteCell(context, row, ResultColumn::Received30, *received);
}

const std::string& DetailSkipMarker() {
    // The marker is built once, on the first call.
    static const std::string marker = std::string(EndpointTable::DetailSkipHost) + "/json/ifq.htm?";
    return marker;
}

void BeginHarvest(const SearchContext& context) {
    context.window->SetStatus(RF_GBK("正在下载数据中……"));
    context.state->Results().Clear();
}

std::optional<TextList> HarvestLinesOf(std::string_view itemIdText) {
    // An item list without any "\r\n" yields nothing, which HarvestRemainingLines treats as a
    // failed harvest.
    if (!ContainsText(itemIdText, "\r\n")) return std::nullopt;
    return SplitText(itemIdText, "\r\n");
}

int AppendItemRow(const SearchContext& context, int number, std::string_view line, Market market) {
    // Column 0 holds the line's 1-based number as text, and the row takes its key from the line.
    return context.state->Results().AppendRow(NumberToText(number), KeyOfLine(market, line));
}

void EndHarvest(const SearchContext& context, bool failed) {
    context.window->UnlockSearch();
    context.window->SetStatus(failed ? RF_GBK("下载失败，请清除COOKIES缓存后再重试！") : RF_GBK("已完成任务！"));
}

void FillFinishedRow(const SearchContext& context, int row, const ResultCells& cells) {
    // Column 0 is skipped because AppendItemRow has already set it; empty cells are not written,
    // so an empty known value never clears a cell.
    for (int column = 1; column < ResultColumnCount; ++column) {
        const std::string& text = cells[static_cast<std::size_t>(column)];
        if (!text.empty()) context.state->Results().SetCell(row, column, text);
    }
    context.state->Results().FinishRow(row);
}

int AppendFinishedRow(const SearchContext& context, int number, std::string_view line, Market market,
                      const ResultCells& cells) {
    const int row = AppendItemRow(context, number, line, market);
    FillFinishedRow(context, row, cells);
    return row;
}

void HarvestLines(const SearchContext& context, std::string_view itemIdText, Market market, const ItemHarvestStep& step,
                  const FinishedRows& finished) {
    BeginHarvest(context);
    HarvestRemainingLines(context, itemIdText, market, step, finished);
}

void HarvestRemainingLines(const SearchContext& context, std::string_view itemIdText, Market market,
                           const ItemHarvestStep& step, const FinishedRows& finished) {
    const std::optional<TextList> lines = HarvestLinesOf(itemIdText);
    if (!lines) {
        EndHarvest(context, true);
        return;
    }
    ResultTable& results = context.state->Results();
    // Line n belongs to row n - 1: the loop relies on the table's rows matching the list from its
    // first line.
    for (int n = 1; n <= lines->Count(); ++n) {
        if (context.Stopped()) return;
        const std::string_view line = lines->Piece(n);
        int row = n - 1;
        if (row < results.RowCount()) {
            if (results.Row(row).finished) continue;
            // Half an item's cells are not kept: a value may have come from an
            // answer that the stop cut short.
            for (int column = 1; column < ResultColumnCount; ++column)
                results.SetCell(row, column, {});
        } else if (const auto known = finished.find(n); known != finished.end()) {
            // A line whose number is in `finished` is appended from those cells and needs no
            // requests.
            AppendFinishedRow(context, n, line, market, known->second);
            continue;
        } else {
            row = AppendItemRow(context, n, line, market);
        }
        // The step fills the row's cells; the row is finished only if no stop came during it.
        step(context, row, line);
        // An item the stop cut short is not whole: it stays unfinished, left for a resume.
        if (context.Stopped()) return;
        results.FinishRow(row);
    }
    // A stop after the last line still skips EndHarvest, as every stop does.
    if (context.Stopped()) return;
    EndHarvest(context, false);
}

ItemHarvestStep HarvestStepFor(Market market) {
    // Any market other than Market::Taobao gets the Tmall step.
    return market == Market::Taobao ? &HarvestTaobaoItem : &HarvestTmallItem;
}

const std::string& ItemPageMarker(Market market) {
    // Both markers are function-local statics built on first use, so the reference returned stays
    // valid.
    static const std::string taobao = RF_GBK("-淘宝网</title>");
    static const std::string tmall = "-" + std::string(EndpointTable::TmallMarker);
    return market == Market::Taobao ? taobao : tmall;
}

void RunHarvester(const SearchContext& context) {
    // Any market other than Market::Taobao runs the Tmall harvester.
    if (context.state->HarvestMarket() == Market::Taobao)
        TaobaoItemHarvester(context);
    else
        TmallItemHarvester(context);
}

}  // namespace rongfan
