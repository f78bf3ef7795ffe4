/*
 * Reproduces in test code the way the program reads a shop. Every page comes through Fetch, which
 * follows redirects, records the URL in m_fetched in call order, and converts the body with
 * BytesToText. Search fetches and normalises the shop's search page, lets one of three walks page
 * through the listing to collect item ids or links without repeats, and then harvests each into a
 * nine-cell Row numbered from 1. The walks and harvests cut values out between fixed markers and
 * retry pages that lack the expected marker. ReportTitle reads the shop's name from its home page.
 */
#include "ProgramReader.h"

#include "host/EndpointTable.h"
#include "text/Gbk.h"
#include "text/Text.h"

#include <set>

namespace rongfan::marketsim::test {
namespace {

bool Has(std::string_view text, std::string_view sought) {
    return ContainsText(text, sought);
}

// Second piece after `a`, then its first piece before `b`.
std::string Cut(std::string_view text, std::string_view a, std::string_view b) {
    // For example, Cut("<b>7</b>", "<b>", "<") gives "7".
    return std::string(SplitPiece(SplitPiece(text, a, 2), b, 1));
}

// Reads the total from a counter such as "2/5" between marker and end, taking the part after '/':
// "page-info>2/5<" gives 5. A missing marker, or a total that reads as 0, counts as one page.
int PageCount(std::string_view text, std::string_view marker, std::string_view end) {
    if (!Has(text, marker)) return 1;
    const int n = ToInteger(ToNumber(SplitPiece(Cut(text, marker, end), "/", 2)));
    return n == 0 ? 1 : n;
}

std::string Remove(std::string_view text, std::string_view sought, MatchMode mode = MatchMode::Exact) {
    return ReplaceText(text, sought, "", mode);
}

}  // namespace

std::string ProgramReader::Fetch(const std::string& url) {
    m_fetched.push_back(url);
    return BytesToText(m_fetcher.Get(url, true).body);
}

std::string ProgramReader::Normalise(std::string page) {
    // The case-insensitive rewrite turns any casing of the counter into lower-case page-info>,
    // which the plain walk looks for once the quotes are gone. %3D becomes '=' so that encoded
    // links read the same as plain ones.
    page = ReplaceText(page, "page-info\">", "page-info>", MatchMode::AsciiCaseInsensitive);
    page = Remove(page, "\"");
    return ReplaceText(page, "%3D", "=", MatchMode::AsciiCaseInsensitive);
}

std::vector<std::string> ProgramReader::WalkTaobaoAsync(const std::string& base, const std::string& captured) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    // The fragment is whatever follows ?mid=w up to the next '&', for example "-123-0", and it is
    // reused to build the async address of page 1.
    const std::string fragment(SplitPiece(SplitPiece(captured, "?mid=w", 2), "&", 1));
    const std::string first = base + "/i/asynSearch.htm?path=/search.htm&search=y&pageNo=1&mid=w" + fragment;
    std::string page = Fetch(first);
    // Quotes inside the async answer are escaped with a backslash, hence the marker page-info\">.
    const int pages = PageCount(page, "page-info\\\">", "</");
    for (int k = 1; k <= pages; ++k) {
        if (k > 1)
            page = Fetch(ReplaceText(first, "pageNo=1", "pageNo=" + NumberToText(k), MatchMode::AsciiCaseInsensitive));
        // The listing is the part after the next-page link; a page without that link is searched
        // whole.
        std::string region =
            Has(page, RF_GBK(">下一页</a>")) ? std::string(SplitPiece(page, RF_GBK(">下一页</a>"), 2)) : page;
        region = Remove(region, ");");
        for (const char* noise : {"scene=taobao_shop", "scenetaobao_shop", "on_comment=1"})
            region = Remove(region, noise, MatchMode::AsciiCaseInsensitive);
        // Piece 1 is the text before the first link, so ids start at piece 2. Each id ends at the
        // backslash of its escaped quote and has any '&' removed.
        const TextList pieces = SplitText(region, "item.htm?id=");
        for (int i = 2; i <= pieces.Count(); ++i) {
            const std::string id = Remove(SplitPiece(pieces.Piece(i), "\\", 1), "&");
            // The set drops repeats while ids keeps the order in which items were first seen.
            if (!id.empty() && seen.insert(id).second) ids.push_back(id);
        }
    }
    return ids;
}

std::vector<std::string> ProgramReader::WalkTaobaoPlain(const std::string& base, const std::string& captured) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    // The captured page is already page 1, so only pages from 2 on are fetched.
    const int pages = PageCount(captured, "page-info>", "<");
    std::string key = "pageNo";
    std::string page = captured;
    for (int k = 1; k <= pages; ++k) {
        if (k > 1) page = Fetch(base + "/search.htm?orderType=hotsell_desc&" + key + "=" + NumberToText(k));
        // A page without pageNo switches the parameter name to pageNum for the pages fetched after
        // it.
        if (!Has(page, "pageNo")) key = "pageNum";
        // A page without item links adds nothing but does not stop the walk.
        if (!Has(page, "item.htm?id=")) continue;
        page = Remove(Remove(page, "&on_comment=1"), "&amp;on_comment=1");
        const TextList pieces = SplitText(page, "item.htm?id=");
        for (int i = 2; i <= pieces.Count(); ++i) {
            std::string_view piece = pieces.Piece(i);
            // The captured page lost its quotes: its links end where the quote stood.
            const std::size_t end = k == 1 ? piece.find_first_of(" \t\r\n<>") : piece.find('"');
            // When no end is found, substr keeps the rest of the piece.
            std::string id(piece.substr(0, end));
            id = Remove(id, ");");
            for (const char* noise : {"scene=taobao_shop", "scenetaobao_shop", "on_comment=1"})
                id = Remove(id, noise, MatchMode::AsciiCaseInsensitive);
            id = Remove(id, "&");
            if (!id.empty() && seen.insert(id).second) ids.push_back(id);
        }
    }
    return ids;
}

std::vector<std::string> ProgramReader::WalkTmall(const std::string& base, std::string captured) {
    // Item links use one of two hosts, chosen by the shop's domain, and collect only counts links
    // on that host.
    const std::string itemBase = Has(base, EndpointTable::TmallDomain)
                                     ? std::string(EndpointTable::TmallItemHost)
                                     : std::string(EndpointTable::TmallAltItemHost) + "/hk";
    const std::string marker = itemBase + "/item.htm?id=";
    std::vector<std::string> lines;
    std::set<std::string> seen;
    auto collect = [&](std::string_view region) {
        const TextList pieces = SplitText(region, marker);
        for (int i = 2; i <= pieces.Count(); ++i) {
            // An id runs to the next '&', and ids holding a quote are dropped. Each kept id is
            // stored as a full http item link, which HarvestTmall fetches.
            const std::string id(SplitPiece(pieces.Piece(i), "&", 1));
            if (!id.empty() && !Has(id, "\"") && seen.insert(id).second) lines.push_back("http://" + marker + id);
        }
    };
    // The loop allows at most three captures. A plain-mode page without a counter but with a
    // script redirect supplies the next capture.
    for (int capture = 0; capture < 3; ++capture) {
        std::string page = captured;
        // The search page is fetched again, up to five times, until it carries the ?mid=w- shop
        // number.
        for (int attempt = 0; attempt < 5 && !Has(page, "?mid=w-"); ++attempt)
            page = Fetch(base + "/search.htm?search=y");
        if (!Has(page, "?mid=w-")) return lines;
        // The shop number lies between ?mid=w- and -0.
        const std::string number = Cut(page, "?mid=w-", "-0");
        const std::string saved = page;
        const std::string async = base + "/i/asynSearch.htm?mid=w-" + number + "-0&path=/search.htm&&search=y&pageNo=1";
        page = Fetch(async);
        // An async answer that reports a render error sends the walk to plain mode on the saved
        // search page.
        if (!Has(page, "default render error")) {
            const int pages = PageCount(page, "ui-page-s-len\\\">", "<");
            for (int k = 1; k <= pages; ++k) {
                if (k > 1) {
                    page.clear();
                    const std::string url =
                        ReplaceText(async, "pageNo=1", "pageNo=" + NumberToText(k), MatchMode::AsciiCaseInsensitive);
                    // Pages after the first are retried, up to five times, while they come back
                    // empty.
                    for (int attempt = 0; attempt < 5 && page.empty(); ++attempt)
                        page = Fetch(url);
                }
                // Links are taken only between the page counter and the previous-page link; a page
                // missing either one adds nothing.
                if (Has(page, "ui-page-s-len") && Has(page, RF_GBK("上一页</a>")))
                    collect(SplitPiece(SplitPiece(page, "ui-page-s-len", 2), RF_GBK("上一页</a>"), 1));
            }
            return lines;
        }
        // Plain mode; the saved page may be the captured one, which lost its quotes.
        page = saved;
        // The saved page may be the normalised capture without quotes or a fresh fetch with them,
        // so both counter forms are accepted.
        const std::string counter = Has(page, "ui-page-s-len\">") ? "ui-page-s-len\">" : "ui-page-s-len>";
        if (!Has(page, counter)) {
            if (!Has(page, "window.location.href='")) return lines;
            // There is no counter but there is a script redirect, so its target, normalised,
            // becomes the capture for the next round.
            captured = Normalise(Fetch(Cut(page, "window.location.href='", "'")));
            continue;
        }
        const int pages = PageCount(page, counter, "<");
        for (int k = 1; k <= pages; ++k) {
            if (k > 1) page = Fetch(base + "/search.htm?search=y&pageNo=" + NumberToText(k));
            const std::string marked = Has(page, "ui-page-s-len\">") ? "ui-page-s-len\">" : "ui-page-s-len>";
            collect(SplitPiece(SplitPiece(page, marked, 2), RF_GBK("上一页</a>"), 1));
        }
        return lines;
    }
    return lines;
}

Row ProgramReader::HarvestTaobao(const std::string& id, int n) {
    std::array<std::string, 9> cells;
    cells[0] = NumberToText(n);
    std::string page;
    // The item page is retried up to ten times until its title carries the ending marker. If it
    // never does, every cell stays empty except the number and the link.
    const std::string address = "http://" + std::string(EndpointTable::ItemPageHost) + "/item.htm?id=" + id;
    for (int attempt = 0; attempt < 10 && !Has(page, RF_GBK("-淘宝网</title>")); ++attempt)
        page = Fetch(address);
    if (Has(page, RF_GBK("-淘宝网</title>"))) {
        cells[1] = Cut(page, "<title>", RF_GBK("-淘宝网</title>"));
        if (Has(page, "tb-rmb-num\">")) cells[2] = RemoveSpaces(Cut(page, "tb-rmb-num\">", "<"));
        if (Has(page, "ICCP_1_")) {
            // The counter key is the text after ICCP_1_ up to the comma, with quotes and spaces
            // removed. The service answer is then read as key:value up to the closing brace.
            const std::string key = RemoveSpaces(Remove(Cut(page, "ICCP_1_", ","), "\""));
            const std::string service = Remove(Fetch("http://" + std::string(EndpointTable::CounterHost) +
                                                     "/counter3?keys=ICCP_1_" + key + "&callback=json"),
                                               "\"");
            if (Has(service, key + ":")) cells[3] = Cut(service, key + ":", "}");
        }
        const std::string skip = std::string(EndpointTable::DetailSkipHost) + "/json/ifq.htm?";
        if (Has(page, skip)) {
            const std::string url = RemoveSpaces("http://" + skip + Cut(page, skip, "\""));
            std::string service;
            for (int attempt = 0; attempt < 10 && !Has(service, "quanity:"); ++attempt)
                service = ReplaceText(Remove(RemoveSpaces(Fetch(url)), "\t"), "}", ",");
            if (Has(service, "quanity:")) cells[4] = Cut(service, "quanity:", ",");
            if (Has(service, "confirmGoods:")) cells[5] = Cut(service, "confirmGoods:", ",");
        }
        // The rate address sits in single quotes after padding spaces. Rewriting both ends into
        // rateCounterApi:"..." lets it be cut between double quotes; the address has no scheme, so
        // http: is put in front.
        page = ReplaceText(page, "rateCounterApi   : '", "rateCounterApi:\"", MatchMode::AsciiCaseInsensitive);
        page = ReplaceText(page, "',", "\"");
        if (Has(page, "rateCounterApi:\"")) {
            const std::string url =
                RemoveSpaces(Remove("http:" + Cut(page, "rateCounterApi:\"", "\"") + "&callback=jsonp120", "\""));
            std::string service;
            for (int attempt = 0; attempt < 10 && !Has(service, id); ++attempt)
                service = ReplaceText(Remove(Fetch(url), "\""), "}", ",");
            if (Has(service, id + ":")) cells[6] = Cut(service, id + ":", ",");
        }
        // The picture address is the thumbnail's data-src, without its leading // and its
        // _50x50.jpg suffix.
        if (Has(page, "tb-pic tb-s50"))
            cells[8] =
                "http://" + std::string(SplitPiece(Cut(page, "tb-pic tb-s50", "_50x50.jpg"), "data-src=\"//", 2));
    }
    // The link cell is built from the id whether or not the page was read.
    cells[7] = "https://" + std::string(EndpointTable::ItemPageHost) + "/item.htm?id=" + id;
    Row row;
    // All nine cells, including empty ones, are converted from GBK to UTF-8 here.
    for (std::size_t i = 0; i < 9; ++i)
        row[i] = GbkToUtf8(cells[i]);
    return row;
}

Row ProgramReader::HarvestTmall(const std::string& line, int n) {
    std::array<std::string, 9> cells;
    // line is a full item link from WalkTmall, and the id follows id=.
    const std::string id(SplitPiece(line, "id=", 2));
    cells[0] = NumberToText(n);
    const std::string ending = "-" + std::string(EndpointTable::TmallMarker);
    std::string page;
    for (int attempt = 0; attempt < 10 && !Has(page, ending); ++attempt)
        page = Fetch(line);
    if (Has(page, ending)) {
        // This copy keeps the quotes, because the detail address is cut up to its closing quote,
        // which the removal below erases.
        const std::string fetched = page;
        if (Has(page, "<title>")) cells[1] = Cut(page, "<title>", ending);
        page = Remove(page, "\"");
        if (Has(page, "defaultItemPrice:")) cells[2] = RemoveSpaces(Cut(page, "defaultItemPrice:", ","));
        if (Has(page, "ICCP_1_")) {
            const std::string key = RemoveSpaces(Remove(Cut(page, "ICCP_1_", ","), "\""));
            const std::string service = Remove(Fetch("http://" + std::string(EndpointTable::CounterHost) +
                                                     "/counter3?keys=ICCP_1_" + key + "&callback=json"),
                                               "\"");
            if (Has(service, key + ":")) cells[3] = Cut(service, key + ":", "}");
        }
        const std::string skip = std::string(EndpointTable::DetailSkipHost) + "/json/ifq.htm?";
        if (Has(page, skip)) {
            const std::string service = ReplaceText(
                Remove(RemoveSpaces(Fetch(RemoveSpaces("http://" + skip + Cut(fetched, skip, "\"")))), "\t"), "}", ",");
            if (Has(service, "quanity:")) cells[4] = Cut(service, "quanity:", ",");
            if (Has(service, "confirmGoods:")) cells[5] = Cut(service, "confirmGoods:", ",");
        }
        // The rating service needs the item's spuId, read up to the next comma; its rateTotal
        // fills cell 6.
        if (Has(page, "spuId:")) {
            const std::string url = RemoveSpaces(Remove("http://" + std::string(EndpointTable::TmallRateHost) +
                                                            "/list_dsr_info.htm?itemId=" + id +
                                                            "&spuId=" + Cut(page, "spuId:", ",") + "&callback=jsonp160",
                                                        "\""));
            const std::string service = ReplaceText(Remove(Fetch(url), "\""), "}", ",");
            if (Has(service, "rateTotal:")) cells[6] = Cut(service, "rateTotal:", ",");
        }
        // Quotes are already removed here, so the thumbnail's prefix is the bare src=//.
        if (Has(page, "J_UlThumb"))
            cells[8] = "http://" + std::string(SplitPiece(Cut(page, "J_UlThumb", "_60x60q90.jpg"), "src=//", 2));
    }
    cells[7] = "https://" + std::string(EndpointTable::TmallItemHost) + "/item.htm?id=" + id;
    Row row;
    for (std::size_t i = 0; i < 9; ++i)
        row[i] = GbkToUtf8(cells[i]);
    return row;
}

std::vector<Row> ProgramReader::Search(const std::string& home) {
    const bool taobao = Has(home, EndpointTable::TaobaoDomain);
    const std::string captured =
        Normalise(Fetch(home + (taobao ? "/search.htm?orderType=hotsell_desc" : "/search.htm?search=y")));
    std::vector<Row> rows;
    if (taobao) {
        // A captured page carrying ?mid=w means the listing loads asynchronously; otherwise the
        // plain walk reads the pages.
        const auto ids = Has(captured, "?mid=w") ? WalkTaobaoAsync(home, captured) : WalkTaobaoPlain(home, captured);
        // Row numbers count from 1 in the order the walk found the items.
        for (std::size_t i = 0; i < ids.size(); ++i)
            rows.push_back(HarvestTaobao(ids[i], static_cast<int>(i + 1)));
    } else {
        const auto lines = WalkTmall(home, captured);
        for (std::size_t i = 0; i < lines.size(); ++i)
            rows.push_back(HarvestTmall(lines[i], static_cast<int>(i + 1)));
    }
    return rows;
}

std::string ProgramReader::ReportTitle(const std::string& home) {
    const std::string page = Fetch(home);
    if (Has(page, RF_GBK("首页-"))) return GbkToUtf8(Cut(page, RF_GBK("首页-"), "-"));
    return GbkToUtf8(SplitPiece(SplitPiece(home, "http://", 2), ".", 1));
}

}  // namespace rongfan::marketsim::test
