#pragma once
// The changes between two runs of a shop as the exports write them: JSON,
// CSV and a table to read on a terminal. Texts are UTF-8, as the history
// keeps them.
#include <string>

#include "history/RunChanges.h"

namespace rongfan {

struct ChangeReport {
    std::string shop;  // the shop's base address
    history::RunInfo from;
    history::RunInfo to;
    history::RunChanges changes;
};

// {"shop", "from": {"run", "started"}, "to": {…}, "new": [rows], "removed":
// [rows], "changed": [{"key", "title", "url", and for each of "price",
// "collections", "deals30", "received30", "reviews" that differs: [old, new]}]};
// rows as the rows' JSON writes them, plus "key". Ends with a line break.
std::string ChangesToJson(const ChangeReport& report);

// A byte-order mark, a header line, then one line per item: change ("new",
// "removed", "changed"), key, title, url, then the old and the new text of
// price, collections, deals30, received30 and reviews. A new item has only new
// texts, a removed one only old texts, a changed one both where they differ.
std::string ChangesToCsv(const ChangeReport& report);

// The counts, then the new, removed and changed items one per line.
std::string ChangesToText(const ChangeReport& report);

}  // namespace rongfan
