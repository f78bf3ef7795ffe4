#pragma once
// The shop's charts drawn as SVG by our own code: no script, no font or
// picture from elsewhere. Each is a whole <svg> element in UTF-8, well-formed
// XML on its own, so a page can hold it inline and a window can render it.
#include <string>

#include "report/ShopCharts.h"

namespace rongfan {

// Horizontal bars: the items with the most 30-day deals, titles cut to fit,
// each linked to its item page and carrying its whole title as a tooltip.
std::string TopDealsSvg(const ShopCharts& charts);
// A histogram of the items' prices (their lowest) by price band.
std::string PriceBandsSvg(const ShopCharts& charts);
// A scatter of 30-day deals (up) against price (across), one dot per item.
std::string DealsByPriceSvg(const ShopCharts& charts);

}  // namespace rongfan
