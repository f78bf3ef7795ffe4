#pragma once
// The truth: for every shop, the result rows the program makes of it when
// every page and service answers, and the JSON that --dump-expected prints.
// Rows are written from the shop model's values in UTF-8, by the simulator's
// own code: nothing of the program (and none of the page encoding) lies on
// the truth's path.
#include "ShopModel.h"

#include <array>
#include <string>
#include <vector>

namespace rongfan::marketsim {

using ExpectedRow = std::array<std::string, 9>;  // UTF-8 cells 序号 … 图片地址

std::vector<ExpectedRow> ExpectedRows(const Shop& shop);
// The report title the program derives from the shop's home page (UTF-8).
std::string ExpectedReportTitle(const Shop& shop);
std::string ExpectedJson(const Market& market);

}  // namespace rongfan::marketsim
