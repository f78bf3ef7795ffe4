#pragma once
// Item pictures kept on disk between runs of the program, so a list shown
// again does not ask the marketplace for every picture again. One file per
// address in a folder of the user's cache; the folder is kept under a size
// bound by dropping the pictures used longest ago. Thread-safe.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace rongfan {

class PictureCache {
public:
    // `folder` is made on the first picture put in it.
    PictureCache(std::string folder, std::uint64_t maxBytes);

    const std::string& Folder() const { return m_folder; }
    void SetMaxBytes(std::uint64_t maxBytes);

    // The bytes kept for `address`; each read counts as a use.
    std::optional<std::string> Get(std::string_view address);
    // Keeps `bytes` for `address`, then drops the least recently used
    // pictures while the folder holds more than the bound.
    void Put(std::string_view address, std::string_view bytes);

    // The bytes of every picture kept.
    std::uint64_t Size() const;

private:
    std::string pathOf(std::string_view address) const;
    // Counts the folder's pictures and drops the least recently used while
    // they are more than the bound.
    void trim();

    mutable std::mutex m_mutex;
    std::string m_folder;
    std::uint64_t m_maxBytes;
    // The folder's bytes as last counted plus what was put since; counted
    // again only when it passes the bound.
    std::optional<std::uint64_t> m_total;
};

}  // namespace rongfan
