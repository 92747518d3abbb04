// SPDX-License-Identifier: MIT
#include "base/SpreadsheetCell.h"

namespace vellum {

// Prepares text for a cell; only the first character decides whether it is guarded, so "a=1" stays
// as it is.
std::string formulaSafe(std::string_view text) {
  std::string cell(text);
  if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos) cell.insert(0, "'");
  return cell;
}

std::string csvField(std::string_view given) {
  const std::string text = formulaSafe(given);
  // Tested after the guard, so the "'" lands inside the quotes: -1,5 becomes "'-1,5".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char character : text) {
    if (character == '"') quoted += '"';
    quoted += character;
  }
  quoted += '"';
  return quoted;
}

}  // namespace vellum
