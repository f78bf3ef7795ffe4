/*
 * Holds the one description of the nine result columns, kept in ResultColumn order so that
 * ColumnOf can index it by the enum's value.
 */
#include "search/Columns.h"

namespace rongfan {

const std::array<ColumnInfo, ResultColumnCount>& ResultColumns() {
    // A function-local constexpr static is made at compile time, so any thread may read it at any
    // moment with no start-up order to keep; the rows must stay in enum order.
    static constexpr std::array<ColumnInfo, ResultColumnCount> columns{{
        {ResultColumn::Index, "序号", "index", true, ColumnAlignment::Left, 40},
        {ResultColumn::Title, "标题", "title", false, ColumnAlignment::Left, 280},
        {ResultColumn::Price, "摆价", "price", true, ColumnAlignment::Centre, 120},
        {ResultColumn::Collections, "收藏量", "collections", true, ColumnAlignment::Centre, 70},
        {ResultColumn::Deals30, "30天成交", "deals30", true, ColumnAlignment::Centre, 90},
        {ResultColumn::Received30, "30天收货", "received30", true, ColumnAlignment::Centre, 90},
        {ResultColumn::Reviews, "评价数", "reviews", true, ColumnAlignment::Centre, 80},
        {ResultColumn::Url, "网址", "url", false, ColumnAlignment::Left, 0},
        {ResultColumn::Picture, "图片地址", "picture", false, ColumnAlignment::Left, 0},
    }};
    return columns;
}

}  // namespace rongfan
