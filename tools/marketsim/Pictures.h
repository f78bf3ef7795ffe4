#pragma once
// The pictures the marketplace's picture hosts (*.alicdn.com) serve: every
// picture address the pages and the truth name answers with a small PNG,
// its size taken from the address's size suffix (_50x50.jpg, _60x60q90.jpg…,
// kept within 60 to 200 pixels) and its colours and pattern from the picture
// itself, so a thumbnail and the full picture of an item look alike.
#include <optional>
#include <string>
#include <string_view>

namespace rongfan::marketsim {

// True for the hosts that serve pictures.
bool IsPictureHost(std::string_view host);
// The PNG for a picture address (host and path), nullopt when the path names no picture.
std::optional<std::string> PictureFor(std::string_view host, std::string_view path);

}  // namespace rongfan::marketsim
