#include "text/Gbk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

#include "text/GbkDetail.h"

namespace rongfan {
namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

inline bool isTrail(unsigned char c) {
    return c >= 0x80 && c <= 0xBF;
}

// Bytes of the (possibly broken) UTF-8 sequence at `p`: its lead byte and as
// many of the continuation bytes it announces as are there.
std::size_t utf8Extent(const char* p, std::size_t left) {
    const auto lead = static_cast<unsigned char>(p[0]);
    std::size_t expected = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        expected = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        expected = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        expected = 4;
    std::size_t n = 1;
    while (n < expected && n < left && isTrail(static_cast<unsigned char>(p[n])))
        ++n;
    return n;
}

inline bool isGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

inline bool isGbkTrail(unsigned char c) {
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// Bytes of the GBK character at `p`: two when a lead byte is followed by a
// byte that can end a GBK character, otherwise one.
std::size_t gbkExtent(const char* p, std::size_t left) {
    if (!isGbkLead(static_cast<unsigned char>(p[0])) || left < 2) return 1;
    return isGbkTrail(static_cast<unsigned char>(p[1])) ? 2 : 1;
}

// One thread's converter of one direction, opened on first use and kept:
// opening a descriptor costs more than converting a title, and a descriptor
// used by one thread only needs no lock.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

iconv_t converterFor(bool fromUtf8) {
    thread_local Converter toGbk("GBK", "UTF-8");
    thread_local Converter toUtf8("UTF-8", "GBK");
    Converter& converter = fromUtf8 ? toGbk : toUtf8;
    if (!converter.ok()) return reinterpret_cast<iconv_t>(-1);
    // A conversion left in any shift state by an earlier call starts afresh.
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    return converter.get();
}

// iconv with a fixed replacement for what the target cannot hold or the source
// does not encode.
std::string convert(std::string_view in, bool fromUtf8, std::string_view replacement) {
    // ASCII is the same bytes in both encodings, and most cells (numbers,
    // addresses) are nothing else: no descriptor is used for them.
    if (std::all_of(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(in);
    iconv_t cd = converterFor(fromUtf8);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 8);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char buffer[4096];
    while (srcLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: replace one character of the source. Only the
            // bytes that belong to it are skipped, so a broken sequence never
            // swallows the valid character after it.
            out.append(replacement);
            const std::size_t skip = fromUtf8 ? utf8Extent(src, srcLeft) : gbkExtent(src, srcLeft);
            src += skip;
            srcLeft -= skip;
        }
    }
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    return out;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
    return convert(utf8, true, "?");
}

std::string GbkToUtf8(std::string_view gbk) {
    // Addresses and numbers are ASCII, the same bytes in UTF-8: no table for them.
    if (std::all_of(gbk.begin(), gbk.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(gbk);
    // Made by the first thread that needs it; the others wait for it once.
    static const std::unique_ptr<const detail::GbkTable> table = detail::GbkTable::Build();
    if (!table) return detail::GbkToUtf8ByIconv(gbk);
    return table->Decode(gbk);
}

namespace detail {

std::string GbkToUtf8ByIconv(std::string_view gbk) {
    return convert(gbk, false, Replacement);
}

std::unique_ptr<const GbkTable> GbkTable::Build() {
    // Without a descriptor convert() hands its input back, which would pass
    // for forms.
    if (converterFor(false) == reinterpret_cast<iconv_t>(-1)) return nullptr;
    std::unique_ptr<GbkTable> table(new GbkTable);
    // One conversion per row of codes rather than per code keeps the making
    // well under a millisecond. A newline after each code, which both
    // encodings write alike and no longer UTF-8 form contains, splits the
    // output back into one form per code, whatever iconv makes of the code; a
    // code iconv refuses comes back as the replacement.
    const auto formsOf = [](const std::string& codes, Form* const* forms, std::size_t count) {
        const std::string out = convert(codes, false, Replacement);
        std::size_t start = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t end = out.find('\n', start);
            if (end == std::string::npos || end - start > sizeof forms[i]->bytes) return false;
            *forms[i] = Form{};
            std::memcpy(forms[i]->bytes, out.data() + start, end - start);
            forms[i]->size = static_cast<std::uint8_t>(end - start);
            start = end + 1;
        }
        return start == out.size();
    };
    Form unused{};
    std::memcpy(unused.bytes, Replacement.data(), Replacement.size());
    unused.size = static_cast<std::uint8_t>(Replacement.size());
    std::string codes;
    Form* forms[TrailCount];
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        codes.clear();
        std::size_t count = 0;
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            Form& form = table->m_pairs[static_cast<std::size_t>((lead - 0x81) * TrailCount + (trail - 0x40))];
            if (!isGbkTrail(static_cast<unsigned char>(trail))) {
                form = unused;
                continue;
            }
            codes += static_cast<char>(lead);
            codes += static_cast<char>(trail);
            codes += '\n';
            forms[count++] = &form;
        }
        if (!formsOf(codes, forms, count)) return nullptr;
    }
    // glibc reads 0x80 alone as the euro sign; ask rather than assume.
    Form* lone[] = {&table->m_lone[0], &table->m_lone[1]};
    if (!formsOf("\x80\n\xFF\n", lone, 2)) return nullptr;
    return table;
}

std::string GbkTable::Decode(std::string_view gbk) const {
    // No form is longer than four bytes nor comes from less than one byte, so
    // four bytes per input byte always suffice, also for a whole entry copied
    // where only part of it is kept.
    std::string out(gbk.size() * 4, '\0');
    char* dst = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
    const auto* const end = p + gbk.size();
    static constexpr Form Refused{{'\xEF', '\xBF', '\xBD', 0}, 3};
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            *dst++ = static_cast<char>(c);
            ++p;
            continue;
        }
        const Form* form;
        if (!isGbkLead(c)) {
            form = &m_lone[c == 0xFF ? 1 : 0];
            ++p;
        } else if (end - p >= 2 && isGbkTrail(p[1])) {
            form = &m_pairs[static_cast<std::size_t>((c - 0x81) * TrailCount + (p[1] - 0x40))];
            p += 2;
        } else {
            // Only the lead byte is refused: the byte after it starts afresh.
            form = &Refused;
            ++p;
        }
        std::memcpy(dst, form->bytes, sizeof form->bytes);
        dst += form->size;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

}  // namespace detail

}  // namespace rongfan
