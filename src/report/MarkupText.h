#pragma once
// UTF-8 texts written into HTML and SVG: the analysis page, its charts and
// the digest. One escaping for both, so that an SVG cut out of a page is
// well-formed XML on its own.
#include <string>
#include <string_view>

namespace rongfan {

// Appends `text` with "<", ">", '"' and "'" as character references and "&"
// as "&amp;", unless the "&" begins a reference that HTML and XML read alike
// (&amp; &lt; &gt; &quot; &apos;, or a numeric reference to a character XML
// allows): a marketplace text that was already encoded is not encoded twice,
// as in the report. Bytes that are not UTF-8 and control characters other
// than tab and line ends become U+FFFD.
void AppendMarkupText(std::string& out, std::string_view text);
std::string MarkupText(std::string_view text);

// Whether `address` may be a link in a page or a workbook: an http or https
// address (any case) without blanks or control characters. Anything else
// ("javascript:…", "file:…", an address without its scheme) stays text.
bool IsWebAddress(std::string_view address);

// The first `width` columns of `text` (a wide character such as 中 takes two),
// with "…" in place of the rest when it is longer; "…" counts as one column.
std::string CutToColumns(std::string_view text, int width);

}  // namespace rongfan
