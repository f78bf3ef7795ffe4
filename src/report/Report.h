#pragma once
// The HTML report page of a run's rows, as GBK bytes with CR LF line ends.
#include <string>
#include <string_view>
#include <vector>

#include "search/ResultTable.h"

namespace rongfan {

struct ReportName {
    std::string title;     // GBK: the shop's name as cut, for the page's title element (escaped there)
    std::string fileStem;  // GBK: the same made safe as a file name, without ".html"
};

// The report is named after the shop: the text after the first "首页-" of the
// shop's home page up to the next "-", else the first label of the shop's host.
// `homePage` is the fetched home page, empty when the fetch failed.
ReportName NameReport(std::string_view shopAddress, std::string_view homePage);

// The whole page for `rows`: the Taobao template (eight columns) when
// `taobaoTemplate`, else the Tmall one (six). Every cell and the title are
// escaped for HTML.
std::string RenderReport(const std::vector<ResultCells>& rows, bool taobaoTemplate, std::string_view title);

}  // namespace rongfan
