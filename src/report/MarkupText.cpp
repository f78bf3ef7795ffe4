/*
 * Turns UTF-8 text into markup that reads the same in HTML and in standalone XML, and measures and
 * cuts text by display columns. AppendMarkupText decodes one character at a time. It replaces
 * malformed bytes and characters XML forbids, escapes markup characters, and keeps any '&'
 * reference that sharedReference accepts. CutToColumns uses the same decoder together with
 * columnsOf. IsWebAddress checks a link's scheme and bytes on its own.
 */
#include "report/MarkupText.h"

#include <array>
#include <cstdint>

namespace rongfan {
namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD

// The next UTF-8 character of `text` at `at`: its code point and length, or
// length 0 for a byte that does not begin a well-formed character.
struct Character {
    char32_t code = 0;
    std::size_t length = 0;
};

Character decode(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and above would exceed
    // U+10FFFF, so they all fall to the rejecting else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        least = 0x10000;
    } else {
        return {};
    }
    if (at + length > text.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {};
        code = (code << 6) | (next & 0x3Fu);
    }
    // The check against least rejects overlong encodings, such as a two-byte form of '/'.
    // Surrogates are refused as well.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, length};
}

// The characters XML 1.0 allows in a document.
bool xmlAllows(char32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the reference that begins at text[at] ("&"), when HTML and
// XML both read it as the same character; 0 otherwise.
std::size_t sharedReference(std::string_view text, std::size_t at) {
    static constexpr std::array<std::string_view, 5> names = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    for (const std::string_view name : names)
        if (text.substr(at, name.size()) == name) return name.size();
    if (text.substr(at, 2) != "&#") return 0;
    std::size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t first = i;
    std::uint32_t code = 0;
    // At most eight digits are read, so code fits in 32 bits either way (99,999,999 decimal,
    // 0xFFFFFFFF hex). A ninth digit leaves no ';' at i, and the '&' is then escaped.
    for (; i < text.size() && i - first < 8; ++i) {
        const int digit = hex ? hexValue(text[i]) : (isDigit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0) break;
        code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
    }
    // "&#x41;" gives 0x41 and returns 6. "&#0;" fails xmlAllows and is written as "&amp;#0;".
    if (i == first || i >= text.size() || text[i] != ';' || !xmlAllows(code)) return 0;
    return i + 1 - at;
}

int columnsOf(char32_t code) {
    // CJK, Hangul, full-width forms and the like take two columns.
    return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                   (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                   (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                   (code >= 0xFFE0 && code <= 0xFFE6) || code >= 0x20000
               ? 2
               : 1;
}

}  // namespace

void AppendMarkupText(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Character c = decode(text, i);
        if (c.length == 0 || !xmlAllows(c.code)) {
            out += Replacement;
            // A malformed byte skips only that byte, so the bytes after it are decoded afresh.
            i += c.length == 0 ? 1 : c.length;
            continue;
        }
        switch (c.code) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '&':
            // An accepted reference is copied whole, and continue skips the shared advance at the
            // loop's end.
            if (const std::size_t reference = sharedReference(text, i)) {
                out.append(text.substr(i, reference));
                i += reference;
                continue;
            }
            out += "&amp;";
            break;
        default:
            out.append(text.substr(i, c.length));
            break;
        }
        i += c.length;
    }
}

std::string MarkupText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    AppendMarkupText(out, text);
    return out;
}

bool IsWebAddress(std::string_view address) {
    auto startsWith = [address](std::string_view prefix) {
        if (address.size() <= prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const char c = address[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
        }
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://")) return false;
    for (const char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

std::string CutToColumns(std::string_view text, int width) {
    int used = 0;
    std::size_t i = 0;
    std::size_t fits = 0;  // where the text is cut when it turns out too long
    while (i < text.size()) {
        const Character c = decode(text, i);
        const std::size_t length = c.length == 0 ? 1 : c.length;
        used += c.length == 0 ? 1 : columnsOf(c.code);
        // fits marks the end of the last character that still leaves one column free for the
        // ellipsis. Take width 5 and "中文ab": 中 and 文 make 4 columns and set fits to 6 bytes. 'a'
        // makes 5, 'b' makes 6, and the result is "中文…".
        if (used <= width - 1) fits = i + length;
        if (used > width) return std::string(text.substr(0, fits)) + "\xE2\x80\xA6";
        i += length;
    }
    // Text that never exceeds width comes back whole; for example, "中文" at width 4. With width 0
    // or less, any non-empty text becomes the ellipsis alone.
    return std::string(text);
}

}  // namespace rongfan
