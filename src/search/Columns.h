#pragma once
// The nine columns of a result row, described once. The window, the CLI, the
// report, the exports and the history all read this table.
#include <array>
#include <cstddef>
#include <string_view>

namespace rongfan {

enum class ResultColumn : int {
    Index = 0,        // 序号
    Title = 1,        // 标题
    Price = 2,        // 摆价
    Collections = 3,  // 收藏量
    Deals30 = 4,      // 30天成交
    Received30 = 5,   // 30天收货
    Reviews = 6,      // 评价数
    Url = 7,          // 网址
    Picture = 8,      // 图片地址
};
inline constexpr int ResultColumnCount = 9;

constexpr int ColumnIndex(ResultColumn column) {
    return static_cast<int>(column);
}
constexpr std::size_t ColumnSlot(ResultColumn column) {
    return static_cast<std::size_t>(column);
}

enum class ColumnAlignment { Left, Centre };

struct ColumnInfo {
    ResultColumn column;
    std::string_view title;  // UTF-8, as the list's header shows it
    std::string_view key;    // the JSON key of the CLI's rows and of the history's exports
    bool numeric;            // the cell holds a number (a price range counts) the engine parses
    ColumnAlignment alignment;
    int defaultWidth;  // pixels in the desktop list; 0: hidden at first
};

const std::array<ColumnInfo, ResultColumnCount>& ResultColumns();
inline const ColumnInfo& ColumnOf(ResultColumn column) {
    return ResultColumns()[ColumnSlot(column)];
}

}  // namespace rongfan
