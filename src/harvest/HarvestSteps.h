#pragma once
// The steps both item harvesters share: the run around the items, the
// item-page fetch, the counter service and the detail-skip answer.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "harvest/Harvesters.h"
#include "search/SearchState.h"
#include "text/Text.h"

namespace rongfan {

struct HarvestLimits {
    // An item whose page never arrives (removed, login lost, no network) must
    // not hold the harvest for ever: after this many attempts its row keeps
    // only what needs no page.
    static constexpr int ItemPageAttempts = 10;
    static constexpr std::chrono::milliseconds ItemPagePause{1};
    // The detail-skip and rate-counter requests of a Taobao item.
    static constexpr int ServiceAttempts = 10;
    // However its attempts fail (each may take up to a fetch's limits), one
    // item stops asking again after this long and keeps what it has: a dead
    // item must not hold the run for minutes. The first attempt of its page
    // and of each service is always made.
    static constexpr std::chrono::seconds ItemTimeBudget{60};
};

// The moment after which an item asks nothing again: its start plus the
// context's budget (HarvestLimits::ItemTimeBudget unless the context says).
using ItemDeadline = std::chrono::steady_clock::time_point;
ItemDeadline ItemDeadlineFrom(const SearchContext& context);
// Whether another attempt may be made: the first always, later ones before the deadline.
bool MayAttempt(int attempt, ItemDeadline deadline);

// Fetches `address` and takes the answer as text: it ends at the first zero byte.
Text FetchText(const SearchContext& context, std::string_view address);

// Every double quote removed.
Text RemoveQuotes(std::string_view text);

// Fetches the item page until it contains `acceptMarker`, pausing after every
// attempt, at most HarvestLimits::ItemPageAttempts times and none after
// `deadline`. Nothing when no attempt brought an accepted page.
std::optional<Text> FetchItemPage(const SearchContext& context, std::string_view address, std::string_view acceptMarker,
                                  ItemDeadline deadline);

// Column 3: the counter key cut from `page`, one counter request, the value
// after the key in the quote-free answer.
void HarvestCollections(const SearchContext& context, int row, std::string_view page);

// Writes a cell of the run's results.
void WriteCell(const SearchContext& context, int row, ResultColumn column, std::string_view text);

// A detail-skip answer made readable: spaces and TABs removed, "}" -> ",".
Text NormaliseDetailSkip(std::string_view answer);

// Columns 4 and 5 from a normalised detail-skip answer.
void WriteDetailSkipCells(const SearchContext& context, int row, std::string_view service);

// The marker that names the detail-skip request in an item page.
const std::string& DetailSkipMarker();

// The start of a harvest: its status text, the result rows emptied.
void BeginHarvest(const SearchContext& context);
// The item lines of the buffer's text, numbered from 1 by their place; nothing
// when the text holds no line end (the harvest then fails at once).
std::optional<TextList> HarvestLinesOf(std::string_view itemIdText);
// Item n's row, appended with its number and key.
int AppendItemRow(const SearchContext& context, int number, std::string_view line, Market market);
// The end: the controls unlocked, and the completion or failure text.
void EndHarvest(const SearchContext& context, bool failed);

// Rows an earlier harvest of the same item list finished, by item number: a
// harvest taken up again puts them in place, finished, without a request.
using FinishedRows = std::map<int, ResultCells>;
// Row `row` filled with the cells an earlier harvest left, and finished.
void FillFinishedRow(const SearchContext& context, int row, const ResultCells& cells);
// Item n's row as an earlier harvest left it, appended whole and finished.
int AppendFinishedRow(const SearchContext& context, int number, std::string_view line, Market market,
                      const ResultCells& cells);

// The run around the items, one after the other on the calling thread: the
// start, each line's row and steps, the row finished, then the end. A stop
// ends it after the item under way, without the end's texts (the run says
// how it ended). An item of `finished` gets its row from there instead.
void HarvestLines(const SearchContext& context, std::string_view itemIdText, Market market, const ItemHarvestStep& step,
                  const FinishedRows& finished = {});

// The same without the start: goes on with a harvest that a stop interrupted.
// Line n is row n - 1: a finished row stays as it is, a row the stop cut short
// is emptied and harvested afresh, and the lines without a row get theirs.
void HarvestRemainingLines(const SearchContext& context, std::string_view itemIdText, Market market,
                           const ItemHarvestStep& step, const FinishedRows& finished = {});

}  // namespace rongfan
