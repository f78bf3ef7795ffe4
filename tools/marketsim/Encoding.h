#pragma once
// UTF-8 to GBK for the pages the simulator writes. Only pages pass through
// here: the truth is written from the model's UTF-8 values, so a fault in an
// encoder (ours or the program's) shows as a difference instead of cancelling
// out on both sides.
#include <string>
#include <string_view>

namespace rongfan::marketsim {

// GBK bytes of `utf8`; a character GBK lacks becomes "?".
std::string ToGbk(std::string_view utf8);
// True when every character of `utf8` has a GBK form.
bool FitsGbk(std::string_view utf8);

}  // namespace rongfan::marketsim

// A GBK constant from a UTF-8 literal, converted once per call site.
#define MS_GBK(literal)                                                                                                \
    ([]() -> const std::string& {                                                                                      \
        static const std::string converted = ::rongfan::marketsim::ToGbk(literal);                                     \
        return converted;                                                                                              \
    }())
