// SPDX-License-Identifier: MIT
// Snippet::hexDump and Snippet::render: bodies turned into styled text.
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "preview/Snippet.h"
#include "preview/detail/StyledTextBuilder.h"

namespace vellum {
namespace {

constexpr std::int64_t kBytesPerLine = 16;
constexpr std::int64_t kLastColumn = kBytesPerLine - 1;
constexpr std::int64_t kMiddleColumn = kBytesPerLine / 2 - 1;  // followed by a double space
constexpr std::string_view kHexDigits = "0123456789abcdef";

}  // namespace

StyledText Snippet::hexDump(std::int64_t start, ByteView bytes, IndexRange match) {
  detail::StyledTextBuilder dump;
  const auto count = static_cast<std::int64_t>(bytes.size());
  for (std::int64_t row = 0; row < count; row += kBytesPerLine) {
    // Unsigned, so that an offset near the top of the range wraps instead of
    // overflowing; a loaded excerpt never comes near it.
    char offset[24];
    std::snprintf(offset, sizeof offset, "%08llx  ",
                  static_cast<unsigned long long>(static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(row)));
    dump.append(offset);

    for (std::int64_t column = 0; column < kBytesPerLine; ++column) {
      const std::int64_t index = row + column;
      if (index < count) {
        const std::uint8_t byte = bytes[static_cast<std::size_t>(index)];
        const char pair[2] = {kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
        dump.append({pair, 2}, match.contains(index));
      } else {
        dump.append("  ");  // pads the last line so that its printable column lines up
      }
      const bool joinsMatch =
          column < kLastColumn && index + 1 < count && match.contains(index) && match.contains(index + 1);
      dump.append(column == kMiddleColumn ? "  " : " ", joinsMatch);
    }

    dump.append(" |");
    const std::int64_t lineEnd = row + kBytesPerLine < count ? row + kBytesPerLine : count;
    for (std::int64_t index = row; index < lineEnd; ++index) {
      const std::uint8_t byte = bytes[static_cast<std::size_t>(index)];
      const char printable = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
      dump.append({&printable, 1}, match.contains(index));
    }
    dump.append("|\n");
  }
  return std::move(dump).take();
}

StyledText Snippet::render(const Body& body) {
  return std::visit(
      [](const auto& part) -> StyledText {
        if constexpr (std::is_same_v<std::decay_t<decltype(part)>, Hex>) {
          return hexDump(part.start, part.bytes, part.match);
        } else {
          detail::StyledTextBuilder text;
          text.append(part.before);
          text.append(part.match, true);
          text.append(part.after);
          return std::move(text).take();
        }
      },
      body);
}

}  // namespace vellum
