#!/usr/bin/python3
"""Reads an analysis page as a browser's parser would (html.parser) and prints
what it holds as JSON on stdout: the elements opened and how they nest, the
texts a reader sees, the totals, every table by id, the charts (each SVG cut
out of the page and parsed on its own as XML), the scripts and anything that
would load from elsewhere."""
import json
import sys
import xml.etree.ElementTree as ElementTree
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}
SVG = "{http://www.w3.org/2000/svg}"


class Reader(HTMLParser):
    def __init__(self, source):
        super().__init__(convert_charrefs=True)
        self.source = source
        self.line_starts = [0]
        for i, c in enumerate(source):
            if c == "\n":
                self.line_starts.append(i + 1)
        self.stack = []
        self.nesting_errors = []
        self.tags = {}
        self.title = ""
        self.h1 = ""
        self.totals = {}
        self.counts = {}
        self.tables = {}
        self.scripts = []
        self.loads = []
        self.links = []
        self.csp = None
        self.svg_starts = []
        self.svgs = []
        self.status = None
        self.table = None  # the id of the table being read
        self.row = None
        self.cell = None
        self.text_into = []  # (kind, key) of the elements whose text is being gathered

    def position(self):
        line, column = self.getpos()
        return self.line_starts[line - 1] + column

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        self.tags[tag] = self.tags.get(tag, 0) + 1
        if tag not in VOID:
            self.stack.append(tag)
        for name in ("src", "srcset", "data", "poster", "background"):
            if name in attributes:
                self.loads.append(tag + " " + name + "=" + str(attributes[name]))
        if tag == "link":
            self.loads.append("link " + str(attributes.get("href")))
        if tag == "a" and "href" in attributes:
            self.links.append(attributes["href"])
            if self.cell is not None:
                self.cell["href"] = attributes["href"]
        if tag == "meta" and (attributes.get("http-equiv") or "").lower() == "content-security-policy":
            self.csp = attributes.get("content")
        if tag == "script":
            self.scripts.append({"nonce": attributes.get("nonce"), "src": attributes.get("src")})
        if tag == "svg":
            self.svg_starts.append(self.position())
        if tag in ("title", "h1", "dd", "b"):
            self.text_into.append(self.gathers(tag, attributes))
        if tag == "b" and attributes.get("id") == "run-status":
            self.status = attributes.get("data-status")
        if tag == "table":
            self.table = attributes.get("id")
            self.tables[self.table] = {"head": [], "rows": []}
        if tag == "tr" and self.table is not None:
            self.row = []
        if tag in ("td", "th") and self.row is not None:
            self.cell = {"text": "", "value": attributes.get("data-value"), "href": None, "head": tag == "th"}
            self.row.append(self.cell)

    # What the text of an element that has just opened goes to.
    def gathers(self, tag, attributes):
        if tag == "title" and self.stack[:2] == ["html", "head"] and len(self.stack) == 3:
            return ("title", None)
        if tag == "h1":
            return ("h1", None)
        if tag == "dd" and "data-total" in attributes:
            self.totals[attributes["data-total"]] = {"value": attributes.get("data-value"), "text": ""}
            return ("total", attributes["data-total"])
        if tag == "b" and "data-count" in attributes:
            self.counts[attributes["data-count"]] = ""
            return ("count", attributes["data-count"])
        return (None, None)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.handle_endtag(tag)

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1] != tag:
            self.nesting_errors.append("</%s> closes <%s> at %s" % (tag, self.stack[-1] if self.stack else "", self.getpos()))
            if tag in self.stack:
                while self.stack and self.stack.pop() != tag:
                    pass
            return
        self.stack.pop()
        if tag == "svg" and self.svg_starts:
            start = self.svg_starts.pop()
            end = self.source.index(">", self.position()) + 1
            self.read_svg(self.source[start:end])
        if self.text_into and tag in ("title", "h1", "dd", "b"):
            self.text_into.pop()
        if tag in ("td", "th"):
            self.cell = None
        if tag == "tr" and self.row is not None:
            table = self.tables[self.table]
            if all(c["head"] for c in self.row):
                table["head"] = [c["text"] for c in self.row]
            else:
                table["rows"].append(self.row)
            self.row = None
        if tag == "table":
            self.table = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell["text"] += data
        for kind, key in self.text_into[-1:]:
            if kind == "title":
                self.title += data
            elif kind == "h1":
                self.h1 += data
            elif kind == "total":
                self.totals[key]["text"] += data
            elif kind == "count":
                self.counts[key] += data

    def read_svg(self, text):
        chart = {"well_formed": True, "error": None, "bars": 0, "dots": 0, "texts": [], "tooltips": [], "links": []}
        try:
            root = ElementTree.fromstring(text)
        except ElementTree.ParseError as error:
            chart["well_formed"] = False
            chart["error"] = str(error)
            self.svgs.append(chart)
            return
        chart["root"] = root.tag
        chart["label"] = root.get("aria-label")
        for element in root.iter():
            if element.tag == SVG + "rect":
                chart["bars"] += 1
            elif element.tag == SVG + "circle":
                chart["dots"] += 1
            elif element.tag == SVG + "text":
                chart["texts"].append("".join(element.itertext()))
            elif element.tag == SVG + "a":
                chart["links"].append(element.get("href"))
            elif element.tag == SVG + "title" and element is not root.find(SVG + "title"):
                chart["tooltips"].append(element.text or "")
        self.svgs.append(chart)


def main(path):
    with open(path, encoding="utf-8") as page:
        source = page.read()
    reader = Reader(source)
    reader.feed(source)
    reader.close()
    json.dump({
        "doctype": source.startswith("<!DOCTYPE html>"),
        "title": reader.title,
        "h1": reader.h1,
        "status": reader.status,
        "open_at_end": reader.stack,
        "nesting_errors": reader.nesting_errors,
        "tags": reader.tags,
        "totals": reader.totals,
        "counts": reader.counts,
        "tables": reader.tables,
        "scripts": reader.scripts,
        "loads": reader.loads,
        "links": reader.links,
        "csp": reader.csp,
        "svgs": reader.svgs,
    }, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
