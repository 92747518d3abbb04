// SPDX-License-Identifier: MIT
#include "cli/DelimitedRow.h"

#include "base/SpreadsheetCell.h"
#include "base/Utf8.h"

namespace vellum {

// Joins cells into one line, repairing each cell's text before its separators are escaped or
// quoted; no cells give just the line end.
std::string tsvRow(const std::vector<std::string>& cells) {
  std::string row;
  for (const std::string& cell : cells) {
    // Compares addresses, so a later cell with the same text as the first still gets its tab.
    if (&cell != &cells.front()) row += '\t';
    for (const char character : formulaSafe(repairUtf8(cell))) {
      switch (character) {
        case '\t': row += "\\t"; break;
        case '\n': row += "\\n"; break;
        case '\r': row += "\\r"; break;
        case '\\': row += "\\\\"; break;
        default: row += character;
      }
    }
  }
  return row + "\n";
}

std::string csvRow(const std::vector<std::string>& cells) {
  std::string row;
  for (const std::string& cell : cells) {
    if (&cell != &cells.front()) row += ',';
    row += csvField(repairUtf8(cell));
  }
  // RFC 4180 ends rows with CRLF.
  return row + "\r\n";
}

}  // namespace vellum
