#include "report/ReportTitle.h"

#include <cstring>

#include "report/Report.h"
#include "text/Gbk.h"
#include "text/Text.h"

namespace rongfan {
namespace {

bool isGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
bool isGbkTrail(unsigned char c) {
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

bool isRefusedAscii(unsigned char c) {
    return c < 0x20 || c == 0x7F || (c != 0 && std::strchr("/\\:*?\"<>|", c) != nullptr);
}

std::string sanitise(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < MaxReportTitleBytes) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isGbkLead(c) && i + 1 < text.size() && isGbkTrail(static_cast<unsigned char>(text[i + 1]))) {
            if (out.size() + 2 > MaxReportTitleBytes) break;
            out.append(text.data() + i, 2);
            i += 2;
            continue;
        }
        out.push_back(c >= 0x80 || isRefusedAscii(c) ? '_' : static_cast<char>(c));
        ++i;
    }
    // A dot is never a GBK trail byte, so the dots can be judged byte by byte.
    // ".." anywhere and a leading dot (hidden file, "." or "..") both go.
    std::string result = out;
    for (std::size_t j = 0; j < out.size(); ++j) {
        if (out[j] != '.') continue;
        const bool leading = out.find_first_not_of('.') > j;
        const bool inRun = (j > 0 && out[j - 1] == '.') || (j + 1 < out.size() && out[j + 1] == '.');
        if (leading || inRun) result[j] = '_';
    }
    return result;
}

// A name of nothing but blanks and replacement marks says nothing about the shop.
bool usable(std::string_view name) {
    return name.find_first_not_of("_ ") != std::string_view::npos;
}

// The name as the page's title shows it: whole, but a page that puts pages of
// text before its next "-" does not make a title of them.
std::string_view titleText(std::string_view candidate) {
    constexpr std::size_t MaxTitleBytes = 4 * MaxReportTitleBytes;
    std::size_t end = 0;
    while (end < candidate.size()) {
        const std::size_t step = static_cast<unsigned char>(candidate[end]) >= 0x80 ? 2 : 1;
        if (end + step > MaxTitleBytes || end + step > candidate.size()) break;
        end += step;
    }
    return candidate.substr(0, end);
}

}  // namespace

std::string_view HostFirstLabel(std::string_view address) {
    const std::size_t scheme = address.find("://");
    if (scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
    const std::size_t end = address.find_first_of("/?#:.");
    return address.substr(0, end);
}

std::string SafeReportTitle(std::string_view candidate, std::string_view shopAddress) {
    std::string name = sanitise(candidate);
    if (usable(name)) return name;
    name = sanitise(HostFirstLabel(shopAddress));
    if (usable(name)) return name;
    return RF_GBK("店铺");
}

ReportName NameReport(std::string_view shopAddress, std::string_view homePage) {
    const std::string& homeMarker = RF_GBK("首页-");
    std::string_view candidate;
    if (ContainsText(homePage, homeMarker))
        candidate = SplitPiece(SplitPiece(homePage, homeMarker, 2), "-", 1);
    else
        candidate = SplitPiece(SplitPiece(shopAddress, "http://", 2), ".", 1);
    ReportName name;
    name.fileStem = SafeReportTitle(candidate, shopAddress);
    // The page's title keeps the shop's name as the shop writes it (the page
    // escapes it); only a name that is no use at all falls back to the file's.
    name.title = usable(sanitise(candidate)) ? std::string(titleText(candidate)) : name.fileStem;
    return name;
}

}  // namespace rongfan
