// SPDX-License-Identifier: MIT
// Rows of cells for programs and spreadsheets: tab-separated (a tab, a
// newline, a carriage return and a backslash in a cell written as \t, \n,
// \r and \\, so that a row is always one line) and comma-separated (RFC
// 4180: a cell holding a comma, a quote or a line break is quoted, its
// quotes doubled). Either way every cell is valid UTF-8 (bytes that are not
// become U+FFFD: a path that must keep its bytes is written escaped, beside
// its URI) and a cell a spreadsheet would run as a formula is made text
// (base/SpreadsheetCell.h), since the cells come from other hosts' output.
//
//   tsvRow({"web1", "/etc/a\tb"}) == "web1\t/etc/a\\tb\n"
#pragma once

#include <string>
#include <vector>

namespace vellum {

[[nodiscard]] std::string tsvRow(const std::vector<std::string>& cells);
[[nodiscard]] std::string csvRow(const std::vector<std::string>& cells);

}  // namespace vellum
