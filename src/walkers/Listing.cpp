/*
 * Sends a search to one of the three walker routines, picking the walker from the search state's
 * base address and captured page.
 */
#include "walkers/Walkers.h"

namespace rongfan {

void RunWalker(WalkerChoice choice, const SearchContext& context) {
    switch (choice) {
    case WalkerChoice::TaobaoAsync:
        TaobaoAsyncWalker(context);
        break;
    case WalkerChoice::TaobaoPlain:
        TaobaoPlainWalker(context);
        break;
    case WalkerChoice::Tmall:
        TmallWalker(context);
        break;
    // A None choice runs no walker and returns at once.
    case WalkerChoice::None:
        break;
    }
}

WalkerChoice ChooseListingWalker(const SearchContext& context) {
    return ChooseWalker(context.state->BaseAddress(), context.state->CapturedPage());
}

}  // namespace rongfan
