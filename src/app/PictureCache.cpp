/*
 * Keeps each picture as one file named by a 16-digit hex hash of its address, whose first line
 * repeats the address and whose rest is the picture's bytes. Get checks that line before returning
 * the bytes and then touches the file's write time. trim treats that write time as the last use,
 * so the files read or written longest ago go first. Put writes to a ".part" file and renames it
 * into place, adding to a running byte total that calls trim once it passes the bound. Get, Put,
 * Size and SetMaxBytes lock the one mutex, and trim is only called while it is held.
 */
#include "app/PictureCache.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace rongfan {
namespace fs = std::filesystem;

namespace {

// FNV-1a, 64 bits: a file name for an address, with no character of the
// address in it. A collision costs one wrong thumbnail, which the stored
// address (the file's first line) rules out.
std::uint64_t hashOf(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

PictureCache::PictureCache(std::string folder, std::uint64_t maxBytes)
    : m_folder(std::move(folder)), m_maxBytes(maxBytes) {}

void PictureCache::SetMaxBytes(std::uint64_t maxBytes) {
    std::lock_guard lock(m_mutex);
    m_maxBytes = maxBytes;
    // Trims at once, so a lowered bound shrinks the folder without waiting for the next Put.
    trim();
}

std::string PictureCache::pathOf(std::string_view address) const {
    static constexpr char digits[] = "0123456789abcdef";
    std::uint64_t hash = hashOf(address);
    std::string name(16, '0');
    // Fills the name from its last character leftward, four bits at a time, so leading zeros are
    // kept: a hash of 0x1f gives "000000000000001f".
    for (int i = 15; i >= 0; --i, hash >>= 4)
        name[static_cast<std::size_t>(i)] = digits[hash & 0xF];
    return m_folder + "/" + name + ".picture";
}

std::optional<std::string> PictureCache::Get(std::string_view address) {
    std::lock_guard lock(m_mutex);
    const std::string path = pathOf(address);
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string stored;
    // A file whose first line names another address is a hash collision and reads as a miss.
    if (!std::getline(file, stored) || stored != address) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::error_code ignored;
    // The write time is the use time that trim sorts by; a failure to set it is ignored and the
    // bytes are still returned.
    fs::last_write_time(path, fs::file_time_type::clock::now(), ignored);
    return bytes;
}

void PictureCache::Put(std::string_view address, std::string_view bytes) {
    // An address with a line break would not read back; no real one has any.
    if (address.find('\n') != std::string_view::npos) return;
    std::lock_guard lock(m_mutex);
    std::error_code made;
    fs::create_directories(m_folder, made);
    const std::string path = pathOf(address);
    const std::string partial = path + ".part";
    // m_total is empty until the first trim, so the first Put of a run counts the folder before
    // adding to it.
    if (!m_total) trim();
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        if (!file) return;
        file << address << '\n';
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file) return;
    }
    std::error_code moved;
    // Only a completed ".part" file is renamed to the real name, so Get never opens a half-written
    // picture; trim skips ".part" files because their extension differs.
    fs::rename(partial, path, moved);
    if (moved) {
        fs::remove(partial, moved);
        return;
    }
    *m_total += address.size() + 1 + bytes.size();
    if (*m_total > m_maxBytes) trim();
}

std::uint64_t PictureCache::Size() const {
    std::lock_guard lock(m_mutex);
    std::uint64_t total = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_folder, error))
        if (entry.is_regular_file(error)) total += entry.file_size(error);
    return total;
}

void PictureCache::trim() {
    struct Kept {
        fs::path path;
        fs::file_time_type used;
        std::uint64_t bytes;
    };
    std::vector<Kept> kept;
    std::uint64_t total = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_folder, error)) {
        if (!entry.is_regular_file(error) || entry.path().extension() != ".picture") continue;
        const std::uint64_t bytes = entry.file_size(error);
        kept.push_back({entry.path(), entry.last_write_time(error), bytes});
        total += bytes;
    }
    if (total > m_maxBytes) {
        // Oldest write time first, so the least recently used pictures are removed first.
        std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
        for (const Kept& picture : kept) {
            if (total <= m_maxBytes) break;
            // A file that cannot be removed stays in the total, and the loop goes on to the next
            // one.
            if (fs::remove(picture.path, error)) total -= picture.bytes;
        }
    }
    // The recount replaces whatever Put had added since the last one.
    m_total = total;
}

}  // namespace rongfan
