#include "search/Columns.h"

#include <gtest/gtest.h>

#include <string>

namespace rongfan {
namespace {

// The nine columns in the order every front end, export and the history use:
// the list's header titles, the keys of the JSON rows, which cells hold a
// number, and how the desktop list shows them at first.
TEST(ResultColumns, NineColumnsInOrder) {
    const struct {
        ResultColumn column;
        const char* title;
        const char* key;
        bool numeric;
        ColumnAlignment alignment;
        int width;
    } expected[] = {
        {ResultColumn::Index, "序号", "index", true, ColumnAlignment::Left, 40},
        {ResultColumn::Title, "标题", "title", false, ColumnAlignment::Left, 280},
        {ResultColumn::Price, "摆价", "price", true, ColumnAlignment::Centre, 120},
        {ResultColumn::Collections, "收藏量", "collections", true, ColumnAlignment::Centre, 70},
        {ResultColumn::Deals30, "30天成交", "deals30", true, ColumnAlignment::Centre, 90},
        {ResultColumn::Received30, "30天收货", "received30", true, ColumnAlignment::Centre, 90},
        {ResultColumn::Reviews, "评价数", "reviews", true, ColumnAlignment::Centre, 80},
        {ResultColumn::Url, "网址", "url", false, ColumnAlignment::Left, 0},
        {ResultColumn::Picture, "图片地址", "picture", false, ColumnAlignment::Left, 0},
    };
    static_assert(std::size(expected) == ResultColumnCount);
    for (int i = 0; i < ResultColumnCount; ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.key);
        const ColumnInfo& info = ResultColumns()[static_cast<std::size_t>(i)];
        EXPECT_EQ(info.column, e.column);
        EXPECT_EQ(ColumnIndex(e.column), i);
        EXPECT_EQ(ColumnSlot(e.column), static_cast<std::size_t>(i));
        EXPECT_EQ(&ColumnOf(e.column), &info);
        EXPECT_EQ(info.title, e.title);
        EXPECT_EQ(info.key, e.key);
        EXPECT_EQ(info.numeric, e.numeric);
        EXPECT_EQ(info.alignment, e.alignment);
        EXPECT_EQ(info.defaultWidth, e.width);
    }
}

}  // namespace
}  // namespace rongfan
