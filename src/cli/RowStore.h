#pragma once
// The cells of a result list, kept in large blocks instead of one string each.
// A run of many thousand items then leaves no small allocation per row among
// the pages it fetches and frees: such allocations split the heap's free space
// into ever more pieces, and every later page allocation searched through them,
// so the cost of an item grew with the number of items before it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "capture/SearchWindow.h"

namespace rongfan {

class RowStore {
public:
    // Blocks hold many rows' cells; a larger text gets a block of its own.
    static constexpr std::size_t BlockBytes = std::size_t{1} << 20;

    std::size_t Size() const { return m_rows.size(); }
    // A new row, `cell0` in its first column; its index.
    std::size_t Append(std::string_view cell0);
    // `row` and `column` must lie within the list. The old text stays in its
    // block until Clear: a harvest writes each cell about once.
    void Set(std::size_t row, int column, std::string_view text);
    // Valid until the next Append, Set or Clear.
    std::string_view Get(std::size_t row, int column) const;
    void Clear();

private:
    struct CellRef {
        std::uint32_t block = 0;
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };
    CellRef store(std::string_view text);

    std::vector<std::array<CellRef, ResultColumnCount>> m_rows;
    std::vector<Block> m_blocks;
    std::size_t m_current = 0;  // the block small texts go to
};

}  // namespace rongfan
