#pragma once
// The marks the list puts on a run's rows when the shop has an earlier
// complete run: which items are new, and how each number moved since then.
// Only what the list shows changes; the cells themselves, the report and the
// exports stay exactly as harvested.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "search/Columns.h"
#include "search/ItemNumbers.h"

namespace rongfan {

// The earlier run the marks compare with: its numbers by item key.
struct ChangeBaseline {
    std::int64_t run = 0;
    QString started;  // when that run started, as the history keeps it (UTC)
    std::unordered_map<std::string, ItemNumbers> items;
};

// The movement of one numeric cell, when both runs have its number and it
// differs: +12 / -3 for counts, +5.00 / -0.50 for the low end of a price.
struct CellChange {
    double delta = 0;
    QString before;  // the earlier number as text
    QString suffix;  // " (+12)", shown after the cell
};

// `cell` is the cell's text now (GBK: digits and punctuation are ASCII).
std::optional<CellChange> ChangeOfCell(ResultColumn column, std::string_view cell, const ItemNumbers& before);

}  // namespace rongfan
