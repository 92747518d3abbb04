// SPDX-License-Identifier: MIT
#include "cli/TextColumns.h"

namespace vellum {
namespace {

// Measures and cuts UTF-8 by counting the bytes that are not continuation bytes (10xxxxxx), so
// valid text is not cut inside a code point. fitted pads what elideMiddle returns, which joins
// views taken by headColumns and tailColumns.
bool startsCodePoint(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

std::size_t columnsOf(std::string_view text) {
  std::size_t columns = 0;
  for (const char byte : text) columns += startsCodePoint(byte) ? 1 : 0;
  return columns;
}

std::string_view headColumns(std::string_view text, std::size_t columns) {
  std::size_t end = 0;
  for (std::size_t taken = 0; end < text.size(); ++end) {
    // Breaks at the start of the first code point too many, so the last one kept has its
    // continuation bytes.
    if (startsCodePoint(text[end]) && taken++ == columns) break;
  }
  return text.substr(0, end);
}

std::string_view tailColumns(std::string_view text, std::size_t columns) {
  std::size_t start = text.size();
  for (std::size_t taken = 0; start > 0 && taken < columns;) {
    --start;
    if (startsCodePoint(text[start])) ++taken;
  }
  return text.substr(start);
}

std::string elideMiddle(std::string_view text, std::size_t columns) {
  if (columnsOf(text) <= columns) return std::string(text);
  if (columns == 0) return {};
  const std::size_t kept = columns - 1;  // one for the ellipsis
  // For 20 columns, 19 are kept: 9 in front, 10 behind.
  const std::size_t head = kept / 2;
  return std::string(headColumns(text, head)).append(kEllipsis).append(tailColumns(text, kept - head));
}

std::string fitted(std::string_view text, std::size_t columns) {
  std::string cell = elideMiddle(text, columns);
  // The cell is never wider than `columns`, so the unsigned subtraction cannot wrap.
  cell.append(columns - columnsOf(cell), ' ');
  return cell;
}

}  // namespace vellum
