/*
 * Builds a self-contained HTML page in one string. Begin writes the head with a content security
 * policy naming a nonce. The body is added through Raw, Text, Element, Link and NumberCell. Finish
 * appends the sorting script carrying the same nonce and hands the string over. Text and the
 * visible parts of links and cells go through AppendMarkupText, while tags, attributes and Raw
 * markup are written as given. The nonce is set once at construction and used by both the policy
 * and the script.
 */
#include "report/PageWriter.h"

#include <cstdio>
#include <random>

#include "report/MarkupText.h"

namespace rongfan {
namespace {

// The print rules drop link colouring and the sort arrows. They also keep figures and table rows
// from breaking across pages.
constexpr std::string_view SharedStyle = R"(
body{font-family:"Noto Sans CJK SC","Source Han Sans SC","Microsoft YaHei",sans-serif;margin:24px auto;max-width:1100px;padding:0 16px;color:#222;line-height:1.45}
h1{font-size:24px;margin:0 0 4px}h2{font-size:19px;margin:28px 0 10px;border-bottom:2px solid #3b6ea5;padding-bottom:3px}h3{font-size:16px;margin:18px 0 8px}
.note{color:#666;font-size:12px}
table{border-collapse:collapse;width:100%;font-size:13px;margin:6px 0}th,td{border:1px solid #d9d9d9;padding:4px 6px;vertical-align:top}
th{background:#f3f6fa;text-align:left}td.n{text-align:right;white-space:nowrap}td.up{color:#b03a2e}td.down{color:#1e7b34}
th.sort{cursor:pointer}th[aria-sort=ascending]::after{content:" ▲"}th[aria-sort=descending]::after{content:" ▼"}
@media print{body{margin:0;max-width:none;padding:0;font-size:11px}a{color:inherit;text-decoration:none}h2{break-after:avoid}figure,tr{break-inside:avoid}th.sort::after{content:none}}
)";

// Sorting by a header: numbers by data-value, texts in Chinese order, empty
// cells last either way, ties in list order. Without the script the tables
// stay in list order.
constexpr std::string_view SortScript = R"(
(function(){
  function key(cell){ if(!cell) return null; var v = cell.getAttribute('data-value'); if(v !== null) return v === '' ? null : parseFloat(v); var t = cell.textContent.trim(); return t === '' ? null : t; }
  document.querySelectorAll('table.sortable').forEach(function(table){
    var heads = table.tHead.rows[0].cells, body = table.tBodies[0];
    Array.prototype.forEach.call(body.rows, function(row, i){ row.setAttribute('data-order', i); });
    Array.prototype.forEach.call(heads, function(th, column){
      th.classList.add('sort'); th.tabIndex = 0;
      function sort(){
        var numeric = th.getAttribute('data-type') === 'number';
        var down = th.getAttribute('aria-sort') ? th.getAttribute('aria-sort') === 'ascending' : numeric;
        Array.prototype.forEach.call(heads, function(h){ h.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', down ? 'descending' : 'ascending');
        var rows = Array.prototype.slice.call(body.rows);
        rows.sort(function(a, b){
          var x = key(a.cells[column]), y = key(b.cells[column]);
          var order = +a.getAttribute('data-order') - +b.getAttribute('data-order');
          if(x === null || y === null) return x === y ? order : (x === null ? 1 : -1);
          var c = numeric ? x - y : String(x).localeCompare(String(y), 'zh');
          return (down ? -c : c) || order;
        });
        rows.forEach(function(r){ body.appendChild(r); });
      }
      th.addEventListener('click', sort);
      th.addEventListener('keydown', function(e){ if(e.key === 'Enter' || e.key === ' '){ e.preventDefault(); sort(); } });
    });
  });
})();
)";

// Eight draws each give their low 16 bits as four hex digits, which makes a 32-character nonce.
std::string randomNonce() {
    std::random_device device;
    std::string nonce;
    static constexpr std::string_view digits = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        const unsigned value = device();
        for (int shift = 0; shift < 16; shift += 4)
            nonce += digits[(value >> shift) & 0xF];
    }
    return nonce;
}

// The nonce goes into an attribute and a policy: only letters and digits.
std::string safeNonce(const std::string& given) {
    std::string nonce;
    for (const char c : given)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) nonce += c;
    // Only letters and digits are kept, so "ab-12" becomes "ab12". When none remain, a random
    // nonce is used instead.
    return nonce.empty() ? randomNonce() : nonce;
}

}  // namespace

PageWriter::PageWriter(std::string nonce) : m_nonce(safeNonce(nonce)) {}

void PageWriter::Begin(std::string_view title, std::string_view style) {
    m_out += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Nothing on the page may fetch anything: a shop's text that slipped past
    // the escaping still could not load a script or a picture, nor run one.
    m_out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
             "img-src data:; script-src 'nonce-" +
             m_nonce + "'\">\n";
    m_out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    m_out += "<meta name=\"generator\" content=\"榕帆\">\n<title>";
    // The title is escaped like body text, while `style` goes into the style element unescaped.
    Text(title);
    m_out += "</title>\n<style>";
    m_out += SharedStyle;
    m_out += style;
    m_out += "</style>\n</head>\n<body>\n";
}

std::string PageWriter::Finish() {
    // This nonce matches the one in the policy that Begin wrote; the policy lets only a script
    // with that nonce run.
    m_out += "<script nonce=\"" + m_nonce + "\">";
    m_out += SortScript;
    m_out += "</script>\n</body>\n</html>\n";
    // After the move, m_out is valid but unspecified.
    return std::move(m_out);
}

void PageWriter::Text(std::string_view utf8) {
    AppendMarkupText(m_out, utf8);
}

void PageWriter::Element(std::string_view tag, std::string_view utf8, std::string_view attributes) {
    m_out += "<" + std::string(tag);
    // Only the content is escaped. `tag` and `attributes` go in verbatim, so they must already be
    // well-formed markup.
    if (!attributes.empty()) m_out += " " + std::string(attributes);
    m_out += ">";
    Text(utf8);
    m_out += "</" + std::string(tag) + ">";
}

void PageWriter::Link(std::string_view url, std::string_view text) {
    if (!IsWebAddress(url)) {
        Text(text);
        return;
    }
    m_out += "<a href=\"";
    // The address is escaped too, so a '&' in its query becomes "&amp;" unless it begins a shared
    // reference.
    Text(url);
    m_out += "\" target=\"_blank\" rel=\"noopener noreferrer\">";
    Text(text);
    m_out += "</a>";
}

void PageWriter::NumberCell(std::string_view text, std::optional<double> value, std::string_view extraClass) {
    m_out += "<td class=\"n";
    if (!extraClass.empty()) m_out += " " + std::string(extraClass);
    // An empty data-value is what the script's key treats as null, so a cell without a number
    // sorts last in both directions. A value of 12.5 is written as "12.50".
    m_out += "\" data-value=\"" + (value ? PlainNumber(*value) : std::string()) + "\">";
    Text(text);
    m_out += "</td>";
}

std::string PlainNumber(double value) {
    char text[64];
    // With %.2f, 3 gives "3.00", which the script reads back with parseFloat.
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace rongfan
