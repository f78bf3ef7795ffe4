#pragma once
// The shop address check of a search launch, as a function of the typed text,
// and the classification of addresses by marketplace.
#include <string>
#include <string_view>

#include "search/SearchState.h"

namespace rongfan {

// TaobaoShop when the text contains TaobaoDomain, otherwise TmallShop when it
// contains TmallMarker, otherwise Neither.
ShopKind ClassifyShop(std::string_view text);

// Whether the host part of an address (what follows "http://" up to the next
// "/") names a marketplace host and nothing else: a name that is, or ends with,
// "." and one of the marketplace domains (letter case ignored, as in any host
// name), an optional port of digits after it. User information ("a@"), any
// other separator or byte, and an address literal are refused. ASCII tabs and
// line breaks are not counted, since a browser drops them from an address.
bool IsMarketplaceHost(std::string_view hostPart);

struct LaunchDecision {
    std::string afterRemoveSpaces;      // step 1, written back into the edit box
    std::string afterScheme;            // step 2 ("https://" -> "http://", any letter case)
    std::string afterPrefix;            // step 3 ("http://" put in front when missing)
    bool accepted = false;              // step 4: names either marketplace, and its host is a marketplace host
    std::string baseAddress;            // step 5: "http://" + host
    ShopKind kind = ShopKind::Neither;  // step 6: TaobaoShop by TaobaoDomain in the base address, else TmallShop
    std::string searchUrl;              // step 6
};

// Steps 1 to 6 on a typed text (GBK).
LaunchDecision DecideLaunch(std::string_view typed);

// The widths of the result list's columns, as the window has them.
class ColumnWidths {
public:
    virtual ~ColumnWidths() = default;
    virtual int ColumnWidth(int column) = 0;
    virtual void SetColumnWidth(int column, int width) = 0;
};

// The column switch by shop kind: 30-day columns shown for a Taobao shop,
// hidden (their room given to the title) for a Tmall shop. Nothing changes
// when the columns already fit the kind.
void ApplyColumnLayout(ColumnWidths& columns, ShopKind kind);

// The whole click handler on the text typed into the address box: every
// step's text written back through the window, the message box on rejection,
// the base address, kind and SearchUrl set in `state`, the controls locked,
// the status written, then the window's StartCapture. The list's columns are
// not the launch's to change: they follow the run whose rows the list shows.
// Returns false when the address was rejected.
bool LaunchSearch(SearchWindow& window, SearchState& state, std::string_view typed);

}  // namespace rongfan
