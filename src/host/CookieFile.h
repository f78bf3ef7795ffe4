#pragma once
// Reading a Netscape cookies.txt that the user names: a file, or a pipe such as
// `<(…)` or /dev/stdin. What it holds is not trusted: its size is bounded, a
// device is refused, and a pipe that never delivers is an error, not a wait.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/CookieStore.h"

namespace rongfan {

struct CookieFileLimits {
    // A browser's whole cookie jar is a few hundred kilobytes.
    static constexpr std::size_t MaxBytes = std::size_t{16} * 1024 * 1024;
    // A pipe that brings nothing for this long has no writer, or a stuck one.
    static constexpr std::chrono::milliseconds PipeSilence{5000};
    // However it trickles, a pipe must have ended by then.
    static constexpr std::chrono::milliseconds PipeTotal{30000};
};

struct CookieFileText {
    bool ok = false;
    std::string text;
    std::string error;  // why it could not be read (UTF-8)
};

// The whole text of a regular file or of a pipe (FIFO) that yields data and
// ends; anything else, more than `maxBytes`, or a pipe silent for `silence` or
// still open after `total` is an error.
CookieFileText ReadCookieFile(const std::string& path, std::size_t maxBytes = CookieFileLimits::MaxBytes,
                              std::chrono::milliseconds silence = CookieFileLimits::PipeSilence,
                              std::chrono::milliseconds total = CookieFileLimits::PipeTotal);

// The cookies of a Netscape cookies.txt text (as curl and browser export
// extensions write it) in their stored form; expired ones, lines that are not
// cookies and cookies the store would refuse are left out.
std::vector<Cookie> ParseNetscapeCookies(std::string_view text);

}  // namespace rongfan
