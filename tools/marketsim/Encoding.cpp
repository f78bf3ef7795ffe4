/*
 * Converts UTF-8 page text to GBK through iconv and reports whether every character had a GBK
 * form. Convert does the work for both public functions: it writes '?' for each UTF-8 sequence the
 * converter rejects, then skips past it.
 */
#include "Encoding.h"

#include <cerrno>
#include <iconv.h>

namespace rongfan::marketsim {
namespace {

// Bytes of the UTF-8 sequence that starts at `p` (at least one).
std::size_t SequenceLength(const char* p, std::size_t left) {
    // The lead byte gives the sequence length: 0xE4, say, gives 3. Continuation and ASCII bytes
    // give 1, and the result is clipped to the bytes left, so a cut-off 3-byte sequence with 2
    // bytes left skips 2.
    const auto lead = static_cast<unsigned char>(p[0]);
    std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return n < left ? n : left;
}

// glibc's GBK table, one descriptor per call (the pages are built on many threads).
std::string Convert(std::string_view utf8, bool& complete) {
    complete = true;
    iconv_t cd = iconv_open("GBK", "UTF-8");
    // When the converter cannot be opened, the input is returned unchanged and marked incomplete.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        complete = false;
        return std::string(utf8);
    }
    std::string out;
    out.reserve(utf8.size());
    char* src = const_cast<char*>(utf8.data());
    std::size_t left = utf8.size();
    char buffer[4096];
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        // iconv advances src, left and dst itself; whatever was written before a stop is appended
        // before the error is looked at.
        const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        // E2BIG only means the buffer is full, so the loop just goes on with an emptied buffer;
        // any other failure replaces one sequence with '?'.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            complete = false;
            out += '?';
            const std::size_t skip = SequenceLength(src, left);
            src += skip;
            left -= skip;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string ToGbk(std::string_view utf8) {
    bool complete = true;
    return Convert(utf8, complete);
}

bool FitsGbk(std::string_view utf8) {
    bool complete = true;
    Convert(utf8, complete);
    return complete;
}

}  // namespace rongfan::marketsim
