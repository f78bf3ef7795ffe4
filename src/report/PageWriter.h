#pragma once
// The program's own HTML pages (the analysis page, the digest), written in
// UTF-8: self-contained, readable without their script, printable. Every text
// goes through MarkupText; the head forbids every request.
#include <optional>
#include <string>
#include <string_view>

namespace rongfan {

class PageWriter {
public:
    // `nonce` stands in the script's policy; empty: a random one.
    explicit PageWriter(std::string nonce = {});

    // The doctype and head: a content security policy that allows only the
    // page's own style and its one script, the title, the shared style and
    // `style`; then the body begins.
    void Begin(std::string_view title, std::string_view style);
    // Ends the body with the script that sorts the tables of class "sortable"
    // by a click on a header, and gives the whole page.
    std::string Finish();

    void Raw(std::string_view markup) { m_out += markup; }
    void Text(std::string_view utf8);
    // <tag attributes>utf8</tag>; `attributes` is markup.
    void Element(std::string_view tag, std::string_view utf8, std::string_view attributes = {});
    // `text` linked to `url` (a new tab), or plain text when `url` is no web address.
    void Link(std::string_view url, std::string_view text);
    // A cell of a number column: the text as harvested, the number for sorting.
    void NumberCell(std::string_view text, std::optional<double> value, std::string_view extraClass = {});

private:
    std::string m_nonce;
    std::string m_out;
};

// A number for an attribute, with two decimals ("12.50").
std::string PlainNumber(double value);

}  // namespace rongfan
