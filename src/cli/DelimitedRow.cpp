// SPDX-License-Identifier: MIT
#include "cli/DelimitedRow.h"

namespace vellum {

// Builds one row per call by appending the cells to a string; the line end is added even when
// there are no cells.
std::string tsvRow(const std::vector<std::string>& cells) {
  std::string row;
  for (const std::string& cell : cells) {
    // Compares addresses, not values, so a cell equal to the first still gets its tab.
    if (&cell != &cells.front()) row += '\t';
    for (const char character : cell) {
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
    // Cells without these characters go out unquoted; a"b becomes "a""b".
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
      row += cell;
      continue;
    }
    row += '"';
    for (const char character : cell) row += character == '"' ? std::string("\"\"") : std::string(1, character);
    row += '"';
  }
  return row + "\r\n";
}

}  // namespace vellum
