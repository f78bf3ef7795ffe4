// The text primitives on a whole page, next to glibc memmem on the same bytes.
// The page is 1 MiB of shop-search markup with GBK titles, built from a fixed
// seed so every run measures the same bytes.
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/Gbk.h"
#include "text/GbkDetail.h"
#include "text/Text.h"

namespace {

using namespace rongfan;

// 1 << 20 is 1,048,576 bytes, and the constructor pads or trims the page to exactly this size, so
// bytesProcessed reports the same byte count for every page benchmark.
constexpr std::size_t PageSize = 1 << 20;
// Page never writes this marker, so both searches read all 1 MiB and return no hit.
constexpr std::string_view AbsentMarker = "data-spm-anchor-id=\"end\"";
// Written once, after the item loop stops within 4096 bytes of PageSize, so a search for it reads
// nearly the whole page before its single hit.
constexpr std::string_view LateMarker = "<div class=\"pagination\">";
// Each item writes this marker once, so replace and split meet it many times; the replacement is
// one byte shorter, so the output is shorter than the page.
constexpr std::string_view FrequentMarker = "<dd class=\"price\">";
constexpr std::string_view FrequentReplacement = "<dd class=\"cost\">";
constexpr std::string_view GbkMarker = "\xA1\xBE\xCF\xFA\xC1\xBF\xA1\xBF";  // 【销量】 in GBK
constexpr std::string_view LineDelimiter = "\r\n";

class Page {
public:
    // Items are appended until the page is within 4096 bytes of PageSize, then the pager, then GBK
    // pairs up to the limit; with the fixed seed, the same call order gives the same bytes.
    Page() : m_rng(20240611) {
        while (m_text.size() < PageSize - 4096) item();
        // The late marker sits in the last kilobytes, as a pager does.
        m_text += LateMarker;
        m_text += "<a href=\"?pageNo=2\">2</a></div>\r\n";
        while (m_text.size() < PageSize) gbk(1);
        // A GBK pair can overshoot by one byte: at PageSize - 1 bytes, one more pair makes
        // PageSize + 1, and the resize trims it back.
        m_text.resize(PageSize);
        // After the trim, a final byte with the high bit set becomes a space, so the page never
        // ends on half a pair.
        if (m_text.back() & 0x80) m_text.back() = ' ';
    }
    const std::string& text() const { return m_text; }

private:
    // Maps the next generator output to 0..n-1; n must not be zero, and every call advances the
    // one stream that shapes the page.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(m_rng() % n); }

    // Mostly GB2312 characters; now and then one of GBK's extension
    // characters, whose second byte lies in the ASCII range.
    void gbk(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // One pair in eight on average takes lead 0x81..0xFE and trail 0x40..0x7E; the rest
            // take lead 0xB0..0xF7 and trail 0xA1..0xFE.
            if (below(8) == 0) {
                m_text += static_cast<char>(0x81 + below(0x7E));
                m_text += static_cast<char>(0x40 + below(0x3F));
            } else {
                m_text += static_cast<char>(0xB0 + below(0x48));
                m_text += static_cast<char>(0xA1 + below(0x5E));
            }
        }
    }

    void item() {
        // Gives an id between 500000000000 and 599999999998; the same id appears in the data-id
        // attribute and in both links.
        const std::string id = std::to_string(500000000000 + below(99999999999));
        m_text += "<dl class=\"item \" data-id=\"" + id + "\">\r\n  <dt class=\"photo\"><a target=\"_blank\" "
                  "href=\"//item.taobao.com/item.htm?id=" + id + "\"><img alt=\"";
        gbk(8 + below(20));
        m_text += "\" data-ks-lazyload=\"//img.alicdn.com/bao/uploaded/i" + std::to_string(below(4)) + "/TB1" +
                  std::to_string(below(1000000)) + ".jpg_240x240.jpg\"></a></dt>\r\n  <dd class=\"detail\">\r\n"
                  "    <a class=\"item-name\" href=\"//item.taobao.com/item.htm?id=" + id + "\">";
        gbk(10 + below(20));
        m_text += " ";
        gbk(2 + below(6));
        m_text += "</a>\r\n    " + std::string(FrequentMarker) + "<span class=\"c-price\">" +
                  std::to_string(below(2000)) + "." + std::to_string(10 + below(90)) +
                  "</span></dd>\r\n    <dd class=\"sale-area\"><span class=\"sale-num\">" + std::to_string(below(5000)) +
                  "</span>";
        gbk(2);
        m_text += "</dd>\r\n  </dd>\r\n</dl>\r\n";
    }

    std::mt19937 m_rng;
    std::string m_text;
};

const std::string& page() {
    // A function-local static: the first benchmark that calls page() builds it inside its own
    // timing.
    static const Page built;
    return built.text();
}

void bytesProcessed(benchmark::State& state) {
    // Multiplies iterations by 1,048,576, so search, replace and split report throughput on the
    // same scale.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page().size()));
}

const void* memmemIn(const std::string& text, std::string_view sought) {
    return memmem(text.data(), text.size(), sought.data(), sought.size());
}

// The plain copy loop every replace is measured against: memmem finds each
// occurrence, the bytes before it and the replacement are appended.
std::string memmemReplace(const std::string& text, std::string_view sought, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    const char* pos = text.data();
    const char* end = text.data() + text.size();
    // Each search starts past the previous hit, so a match that overlaps a replaced one is not
    // found again.
    while (const void* hit = memmem(pos, static_cast<std::size_t>(end - pos), sought.data(), sought.size())) {
        const char* at = static_cast<const char*>(hit);
        out.append(pos, static_cast<std::size_t>(at - pos));
        out.append(replacement);
        pos = at + sought.size();
    }
    // Copies the bytes after the last hit; when there is no hit, this copies the whole page.
    out.append(pos, static_cast<std::size_t>(end - pos));
    return out;
}

void BM_MemmemAbsent(benchmark::State& state) {
    // DoNotOptimize keeps the result live, so the compiler cannot drop the search.
    for (auto _ : state) benchmark::DoNotOptimize(memmemIn(page(), AbsentMarker));
    bytesProcessed(state);
}
void BM_FindTextAbsent(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(FindText(page(), AbsentMarker));
    bytesProcessed(state);
}
void BM_MemmemLate(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(memmemIn(page(), LateMarker));
    bytesProcessed(state);
}
void BM_FindTextLate(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(FindText(page(), LateMarker));
    bytesProcessed(state);
}
void BM_MemmemGbk(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(memmemIn(page(), GbkMarker));
    bytesProcessed(state);
}
void BM_FindTextGbk(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(FindText(page(), GbkMarker));
    bytesProcessed(state);
}
void BM_MemmemCopyLoop(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(memmemReplace(page(), FrequentMarker, FrequentReplacement));
    bytesProcessed(state);
}
void BM_ReplaceTextExact(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReplaceText(page(), FrequentMarker, FrequentReplacement));
    bytesProcessed(state);
}
// Same marker and replacement as the exact case, so the difference in time is the cost of case
// folding.
void BM_ReplaceTextFolded(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ReplaceText(page(), FrequentMarker, FrequentReplacement, MatchMode::AsciiCaseInsensitive));
    }
    bytesProcessed(state);
}
void BM_ReplaceTextFoldedAbsent(benchmark::State& state) {
    for (auto _ : state) {
        // The page holds "pageNo=2" only, so the folded needle never matches, yet it nearly
        // matches once close to the end.
        benchmark::DoNotOptimize(ReplaceText(page(), "PAGENO=9", "pageNo=1", MatchMode::AsciiCaseInsensitive));
    }
    bytesProcessed(state);
}
void BM_MemmemCopyLoopLines(benchmark::State& state) {
    // The memmem baseline for SplitTextLines, which works on the same "\r\n" delimiter.
    for (auto _ : state) benchmark::DoNotOptimize(memmemReplace(page(), LineDelimiter, "\n"));
    bytesProcessed(state);
}
void BM_SplitTextLines(benchmark::State& state) {
    // Only the count is kept, which is enough to keep the split from being dropped.
    for (auto _ : state) benchmark::DoNotOptimize(SplitText(page(), LineDelimiter).Count());
    bytesProcessed(state);
}
void BM_SplitTextItems(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SplitText(page(), FrequentMarker).Count());
    bytesProcessed(state);
}
// A title as a harvest gives it (GBK, 60 bytes) turned into UTF-8, as the
// history records every row, by table and by iconv alone; the table's making,
// which the first call pays; and an address, which is ASCII.
const std::string& gbkTitle() {
    // Built once from UTF-8 on first use, so every title benchmark converts the same bytes.
    static const std::string title = Utf8ToGbk("2024新款复古风格纯棉长袖衬衫 男士宽松休闲百搭 123号");
    return title;
}
void BM_GbkToUtf8Title(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(GbkToUtf8(gbkTitle()));
}
void BM_GbkToUtf8ByIconvTitle(benchmark::State& state) {
    // Same input as BM_GbkToUtf8Title, so the two times compare the table path with iconv alone.
    for (auto _ : state) benchmark::DoNotOptimize(detail::GbkToUtf8ByIconv(gbkTitle()));
}
void BM_GbkTableBuild(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(detail::GbkTable::Build());
}
void BM_GbkToUtf8Address(benchmark::State& state) {
    // An address that is ASCII only, which measures the conversion on bytes with no GBK pair.
    const std::string address = "https://item.taobao.com/item.htm?id=520000000037";
    for (auto _ : state) benchmark::DoNotOptimize(GbkToUtf8(address));
}

// Registration order sets run order, so the GBK benchmarks finish before any benchmark builds the
// page.
BENCHMARK(BM_GbkToUtf8Title);
BENCHMARK(BM_GbkToUtf8ByIconvTitle);
BENCHMARK(BM_GbkTableBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GbkToUtf8Address);
BENCHMARK(BM_MemmemAbsent);
BENCHMARK(BM_FindTextAbsent);
BENCHMARK(BM_MemmemLate);
BENCHMARK(BM_FindTextLate);
BENCHMARK(BM_MemmemGbk);
BENCHMARK(BM_FindTextGbk);
BENCHMARK(BM_MemmemCopyLoop);
BENCHMARK(BM_ReplaceTextExact);
BENCHMARK(BM_ReplaceTextFolded);
BENCHMARK(BM_ReplaceTextFoldedAbsent);
BENCHMARK(BM_SplitTextItems);
BENCHMARK(BM_MemmemCopyLoopLines);
BENCHMARK(BM_SplitTextLines);

}  // namespace

BENCHMARK_MAIN();
