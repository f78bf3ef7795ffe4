#!/usr/bin/python3
"""Prints what a spreadsheet program sees in a workbook, as JSON on stdout:
per sheet its title, frozen cell, autofilter range and every cell that holds
something (value, type, number format, link target); and the shared strings
as the file stores them, escapes and all."""
import json
import sys
import zipfile

import openpyxl


def main(path):
    book = openpyxl.load_workbook(path)
    sheets = []
    for sheet in book.worksheets:
        cells = []
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                cells.append({
                    "ref": cell.coordinate,
                    "value": cell.value,
                    "type": cell.data_type,
                    "format": cell.number_format,
                    "link": cell.hyperlink.target if cell.hyperlink is not None else None,
                })
        sheets.append({
            "title": sheet.title,
            "freeze": sheet.freeze_panes,
            "filter": sheet.auto_filter.ref,
            "rows": sheet.max_row,
            "cells": cells,
        })
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        stored = archive.read("xl/sharedStrings.xml").decode("utf-8") if "xl/sharedStrings.xml" in names else ""
    json.dump({"sheets": sheets, "shared_strings_xml": stored}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
