#pragma once
// One field of a CSV line as the exports write it: quoted as RFC 4180 asks,
// and kept from being run as a spreadsheet formula.
#include <string>

namespace rongfan {

// Appends `utf8` to `out` as one field. A text a spreadsheet would run as a
// formula (=, +, -, @, TAB or CR first, and not a plain number) gets a leading
// apostrophe.
void AppendCsvField(std::string& out, const std::string& utf8);

}  // namespace rongfan
