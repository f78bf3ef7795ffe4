/*
 * Copies each cell's text into shared byte blocks. Each row keeps only a fixed array of (block,
 * offset, size) references, so a row needs no allocation of its own.
 */
#include "cli/RowStore.h"

#include <cstring>
#include <limits>

namespace rongfan {

RowStore::CellRef RowStore::store(std::string_view text) {
    // An empty text becomes a zero-size reference, and Get returns an empty view for it without
    // touching m_blocks.
    if (text.empty()) return {};
    // The list never holds a cell of 4 GB: a page is capped far below that.
    const std::size_t size = std::min<std::size_t>(text.size(), std::numeric_limits<std::uint32_t>::max());
    std::size_t index = m_current;
    // When the current block lacks room for the text, a new block is opened. The old block's
    // leftover bytes stay unused.
    if (m_blocks.empty() || m_blocks[index].capacity - m_blocks[index].used < size) {
        // A text over a quarter of BlockBytes (262144 bytes) gets a block of exactly its size: a
        // 300000-byte text makes a 300000-byte block. m_current then stays on the block small
        // texts fill, unless this is the first block.
        const bool large = size > BlockBytes / 4;
        Block block;
        block.capacity = large ? size : BlockBytes;
        block.bytes = std::make_unique_for_overwrite<char[]>(block.capacity);
        m_blocks.push_back(std::move(block));
        index = m_blocks.size() - 1;
        // A large text keeps its block to itself; small ones go on filling the current one.
        if (!large || m_blocks.size() == 1) m_current = index;
    }
    Block& block = m_blocks[index];
    std::memcpy(block.bytes.get() + block.used, text.data(), size);
    const CellRef ref{static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(block.used),
                      static_cast<std::uint32_t>(size)};
    block.used += size;
    return ref;
}

std::size_t RowStore::Append(std::string_view cell0) {
    std::array<CellRef, ResultColumnCount> row{};
    row[0] = store(cell0);
    m_rows.push_back(row);
    return m_rows.size() - 1;
}

void RowStore::Set(std::size_t row, int column, std::string_view text) {
    m_rows[row][static_cast<std::size_t>(column)] = store(text);
}

std::string_view RowStore::Get(std::size_t row, int column) const {
    const CellRef& ref = m_rows[row][static_cast<std::size_t>(column)];
    if (ref.size == 0) return {};
    return {m_blocks[ref.block].bytes.get() + ref.offset, ref.size};
}

void RowStore::Clear() {
    m_rows.clear();
    m_blocks.clear();
    m_current = 0;
}

}  // namespace rongfan
