#pragma once
// The two ways GbkToUtf8 can decode, apart, so that tests can hold one against
// the other and benchmarks can time each and the table's making.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rongfan::detail {

// glibc iconv with U+FFFD for each character it refuses: what GbkToUtf8 gives
// by definition, and what it falls back on when no table can be had.
std::string GbkToUtf8ByIconv(std::string_view gbk);

// The UTF-8 form of every GBK code, taken from iconv once, so that decoding is
// one lookup per character instead of a pass through iconv's machinery.
class GbkTable {
public:
    // Null when iconv cannot open GBK or gives a form longer than a table entry.
    static std::unique_ptr<const GbkTable> Build();
    // Gives what GbkToUtf8ByIconv gives for every input.
    std::string Decode(std::string_view gbk) const;

private:
    struct Form {
        char bytes[4];
        std::uint8_t size;
    };
    static constexpr int LeadCount = 0xFE - 0x81 + 1;
    // Trail bytes 0x40-0xFE; the column of 0x7F, which ends no code, is unused.
    static constexpr int TrailCount = 0xFE - 0x40 + 1;

    GbkTable() = default;

    std::array<Form, LeadCount * TrailCount> m_pairs;
    // 0x80 and 0xFF, the bytes at or above 0x80 that start no two-byte code.
    std::array<Form, 2> m_lone;
};

}  // namespace rongfan::detail
