// SPDX-License-Identifier: MIT
// Cells for files that spreadsheets open: CSV fields (RFC 4180) and text
// that no spreadsheet runs as a formula. A cell that starts with "=", "+",
// "-", "@", a tab or a carriage return (a file named "=HYPERLINK(...)",
// a host's "@SUM(...)") is written with a leading "'", as spreadsheet-safe
// exporters do, so that opening the file never runs what outside input put
// there; the cell still reads as the text it holds.
//
//   csvField("=HYPERLINK(\"x\")") == "\"'=HYPERLINK(\"\"x\"\")\""
#pragma once

#include <string>
#include <string_view>

namespace vellum {

// `text`, with a leading "'" when a spreadsheet would take it for a formula.
[[nodiscard]] std::string formulaSafe(std::string_view text);

// `text` as one CSV field: formulaSafe, then quoted (inner quotes doubled)
// when it holds a comma, a double quote, a carriage return or a line feed.
[[nodiscard]] std::string csvField(std::string_view text);

}  // namespace vellum
