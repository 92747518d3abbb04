// SPDX-License-Identifier: MIT
// Rows of cells for programs: tab-separated (a tab, a newline, a carriage
// return and a backslash in a cell written as \t, \n, \r and \\, so that a
// row is always one line) and comma-separated (RFC 4180: a cell holding a
// comma, a quote or a line break is quoted, its quotes doubled).
//
//   tsvRow({"web1", "/etc/a\tb"}) == "web1\t/etc/a\\tb\n"
#pragma once

#include <string>
#include <vector>

namespace vellum {

[[nodiscard]] std::string tsvRow(const std::vector<std::string>& cells);
[[nodiscard]] std::string csvRow(const std::vector<std::string>& cells);

}  // namespace vellum
