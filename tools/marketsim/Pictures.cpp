#include "Pictures.h"

#include "Hash.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>
#include <zlib.h>

namespace rongfan::marketsim {
namespace {

constexpr int kSmallest = 60;
constexpr int kLargest = 200;

void Put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void Chunk(std::string& png, std::string_view type, std::string_view data) {
    Put32(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    png += body;
    const auto* bytes = reinterpret_cast<const Bytef*>(body.data());
    Put32(png, static_cast<std::uint32_t>(crc32(0L, bytes, static_cast<uInt>(body.size()))));
}

// The size a suffix such as "_50x50.jpg" or "_430x430q90.jpg" asks for, within bounds; 0 when none.
int SuffixSize(std::string_view name) {
    const auto underscore = name.rfind('_');
    if (underscore == std::string_view::npos) return 0;
    int width = 0;
    std::size_t i = underscore + 1;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        width = std::min(width * 10 + (name[i] - '0'), 10000);
    if (i >= name.size() || name[i] != 'x' || width == 0) return 0;
    return std::clamp(width, kSmallest, kLargest);
}

}  // namespace

bool IsPictureHost(std::string_view host) {
    return host.ends_with(".alicdn.com");
}

std::optional<std::string> PictureFor(std::string_view host, std::string_view path) {
    const std::string_view name = path.substr(path.rfind('/') + 1);
    static constexpr std::string_view kKinds[] = {".jpg", ".jpeg", ".png", ".gif", ".webp"};
    bool picture = false;
    for (std::string_view kind : kKinds)
        picture |= name.ends_with(kind);
    if (!picture) return std::nullopt;

    // The picture itself is the address up to its first image extension: what
    // follows (the size suffix) only scales it.
    std::size_t end = path.size();
    for (std::string_view kind : kKinds)
        if (const auto at = path.find(kind); at != std::string_view::npos) end = std::min(end, at + kind.size());
    const std::uint64_t seed = Mix({HashText(host), HashText(path.substr(0, end))});
    Rng rng(seed);
    // The drawn size is taken whatever the suffix says, so the colours that follow are the same at every size.
    const auto drawn = rng.Range(kSmallest, kLargest);
    const int fixed = SuffixSize(name);
    const auto size = static_cast<std::uint32_t>(fixed > 0 ? fixed : drawn);

    // Four colours and one of a few patterns, all from the picture's own seed.
    std::array<std::uint8_t, 12> palette{};
    for (std::uint8_t& c : palette)
        c = static_cast<std::uint8_t>(rng.Range(0, 255));
    const auto pattern = rng.Range(0, 3);
    const auto band = static_cast<std::uint32_t>(rng.Range(6, 24));
    const std::size_t rowBytes = (size * 2 + 7) / 8;
    std::string raw;
    raw.reserve(size * (rowBytes + 1));
    for (std::uint32_t y = 0; y < size; ++y) {
        raw += '\0';  // no filter
        std::vector<std::uint8_t> row(rowBytes, 0);
        for (std::uint32_t x = 0; x < size; ++x) {
            std::uint32_t index = 0;
            switch (pattern) {
            case 0:
                index = (y / band) % 4;
                break;
            case 1:
                index = (x / band) % 4;
                break;
            case 2:
                index = ((x / band) + (y / band)) % 2 == 0 ? 1 : 2;
                break;
            default:
                index = ((x + y) / band) % 4;
                break;
            }
            // A frame in the first colour round every picture.
            if (x < 2 || y < 2 || x + 2 >= size || y + 2 >= size) index = 0;
            row[x / 4] = static_cast<std::uint8_t>(row[x / 4] | (index << (6 - 2 * (x % 4))));
        }
        raw.append(row.begin(), row.end());
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        return std::nullopt;
    packed.resize(packedSize);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    Put32(header, size);
    Put32(header, size);
    header += std::string("\x02\x03\x00\x00\x00", 5);  // 2 bits per pixel, palette, deflate, no filter, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "PLTE", std::string_view(reinterpret_cast<const char*>(palette.data()), palette.size()));
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

}  // namespace rongfan::marketsim
