// SPDX-License-Identifier: MIT
// Terminal columns of UTF-8 text, code point by code point: two for the
// wide East Asian characters and emoji, none for combining marks, one for
// the rest. The ranges are the long-standing ones terminals agree on; a
// character they disagree on takes one column, which at worst shifts a row
// by one.
#include "cli/TextColumns.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace vellum {
namespace {

using Range = std::pair<char32_t, char32_t>;

// Marks drawn over the character before them.
constexpr std::array kCombining{
    Range{0x0300, 0x036F}, Range{0x0483, 0x0489}, Range{0x0591, 0x05BD}, Range{0x0610, 0x061A}, Range{0x064B, 0x065F},
    Range{0x0670, 0x0670}, Range{0x06D6, 0x06DC}, Range{0x0900, 0x0902}, Range{0x093C, 0x093C}, Range{0x0941, 0x0948},
    Range{0x094D, 0x094D}, Range{0x0E31, 0x0E31}, Range{0x0E34, 0x0E3A}, Range{0x0E47, 0x0E4E}, Range{0x1AB0, 0x1AFF},
    Range{0x1DC0, 0x1DFF}, Range{0x200B, 0x200D}, Range{0x20D0, 0x20FF}, Range{0xFE00, 0xFE0F}, Range{0xFE20, 0xFE2F},
};

// Characters a terminal draws two columns wide.
constexpr std::array kWide{
    Range{0x1100, 0x115F},   Range{0x2E80, 0x303E},   Range{0x3041, 0x33FF}, Range{0x3400, 0x4DBF}, Range{0x4E00, 0x9FFF},
    Range{0xA000, 0xA4CF},   Range{0xAC00, 0xD7A3},   Range{0xF900, 0xFAFF}, Range{0xFE30, 0xFE4F}, Range{0xFF00, 0xFF60},
    Range{0xFFE0, 0xFFE6},   Range{0x1F300, 0x1F64F}, Range{0x1F900, 0x1F9FF}, Range{0x20000, 0x2FFFD}, Range{0x30000, 0x3FFFD},
};

template <std::size_t Size>
bool isIn(const std::array<Range, Size>& ranges, char32_t codePoint) {
  return std::any_of(ranges.begin(), ranges.end(), [codePoint](const Range& range) {
    return codePoint >= range.first && codePoint <= range.second;
  });
}

// Measures and cuts UTF-8 by counting the bytes that are not continuation bytes (10xxxxxx), so
// valid text is not cut inside a code point. fitted pads what elideMiddle returns, which joins
// views taken by headColumns and tailColumns.
bool startsCodePoint(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The code point that starts at `start`, and where the next one starts. A
// byte that does not begin valid UTF-8 is taken as one code point of its own.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t start) {
  const auto lead = static_cast<unsigned char>(text[start]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1 || start + length > text.size()) return {lead, start + 1};
  char32_t codePoint = lead & (0x7F >> length);
  for (std::size_t index = 1; index < length; ++index) {
    const auto next = static_cast<unsigned char>(text[start + index]);
    if ((next & 0xC0) != 0x80) return {lead, start + 1};
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return {codePoint, start + length};
}

std::size_t columnsOfCodePoint(char32_t codePoint) {
  if (codePoint < 0x300) return 1;
  if (isIn(kCombining, codePoint)) return 0;
  return isIn(kWide, codePoint) ? 2 : 1;
}

}  // namespace

std::size_t columnsOf(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t start = 0; start < text.size();) {
    const auto [codePoint, next] = codePointAt(text, start);
    columns += columnsOfCodePoint(codePoint);
    start = next;
  }
  return columns;
}

std::string_view headColumns(std::string_view text, std::size_t columns) {
  std::size_t taken = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    const auto [codePoint, next] = codePointAt(text, end);
    const std::size_t width = columnsOfCodePoint(codePoint);
    // A mark stays with the character it is drawn over; one with none
    // before it is not taken into nothing.
    if (width > 0 ? taken + width > columns : end == 0 && columns == 0) break;
    taken += width;
    end = next;
  }
  return text.substr(0, end);
}

std::string_view tailColumns(std::string_view text, std::size_t columns) {
  std::size_t taken = 0;
  std::size_t start = text.size();
  while (start > 0) {
    std::size_t previous = start - 1;
    while (previous > 0 && !startsCodePoint(text[previous])) --previous;
    const std::size_t width = columnsOfCodePoint(codePointAt(text, previous).first);
    if (taken + width > columns) break;
    taken += width;
    start = previous;
    // Take the character a run of marks belongs to, or none of them.
    if (taken == columns && width > 0) break;
  }
  // Marks left at the front belong to a character that was cut off.
  while (start < text.size() && columnsOfCodePoint(codePointAt(text, start).first) == 0) start = codePointAt(text, start).second;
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
  cell.append(columns - std::min(columns, columnsOf(cell)), ' ');
  return cell;
}

}  // namespace vellum
