// The block store behind the CLI's result list: every cell reads back as
// written, whatever its size and whatever was stored around it.
#include "cli/RowStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rongfan {
namespace {

TEST(RowStore, CellsReadBackAsWrittenAcrossBlocks) {
    const std::size_t quarter = RowStore::BlockBytes / 4;
    // Sizes around the block's edges, between runs of small cells that fill blocks.
    const std::vector<std::size_t> sizes = {
        0, 1,   15, quarter, quarter + 1, RowStore::BlockBytes - 1, RowStore::BlockBytes, 3 * RowStore::BlockBytes,
        7, 100, 0};
    RowStore store;
    std::vector<std::vector<std::string>> expected;
    const auto text = [](std::size_t row, int column, std::size_t size) {
        std::string s(size, static_cast<char>('a' + (row * 9 + static_cast<std::size_t>(column)) % 26));
        if (size > 0) s.back() = '\xB5';  // a GBK lead byte at the end stays a byte
        return s;
    };
    for (std::size_t round = 0; round < 2; ++round) {
        for (const std::size_t size : sizes) {
            for (int filler = 0; filler < 500; ++filler) {
                const std::size_t row = store.Append(std::to_string(expected.size()));
                expected.push_back({std::to_string(expected.size())});
                expected.back().resize(ResultColumnCount);
                for (int c = 1; c < ResultColumnCount; ++c) {
                    const std::string cell = text(row, c, filler == 0 && c == 1 ? size : 60);
                    store.Set(row, c, cell);
                    expected.back()[static_cast<std::size_t>(c)] = cell;
                }
            }
        }
    }
    // A cell written twice reads as the second text.
    store.Set(3, 2, "again");
    expected[3][2] = "again";

    ASSERT_EQ(store.Size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r)
        for (int c = 0; c < ResultColumnCount; ++c)
            ASSERT_EQ(store.Get(r, c), expected[r][static_cast<std::size_t>(c)]) << r << "/" << c;

    store.Clear();
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_EQ(store.Get(store.Append("x"), 0), "x");
}

}  // namespace
}  // namespace rongfan
