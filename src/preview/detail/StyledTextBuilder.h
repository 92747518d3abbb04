// SPDX-License-Identifier: MIT
// Builds a StyledText piece by piece, merging touching highlights.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "preview/StyledText.h"

namespace vellum::detail {

// The number of UTF-16 code units that the UTF-8 text `utf8` takes: one per
// code point below U+10000, two above. The text is expected to be valid
// UTF-8, as everything the preview produces is; a stray continuation byte
// counts nothing and a stray lead byte counts as one unit.
[[nodiscard]] inline std::int64_t utf16Length(std::string_view utf8) {
  std::int64_t units = 0;
  for (const char character : utf8) {
    const auto byte = static_cast<unsigned char>(character);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    units += byte >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
  }
  return units;
}

class StyledTextBuilder {
 public:
  // Appends `piece`, highlighted or plain; an empty piece changes nothing.
  void append(std::string_view piece, bool highlighted = false) {
    if (piece.empty()) return;
    const std::int64_t start = length_;
    result_.text += piece;
    length_ += utf16Length(piece);
    if (!highlighted) return;
    if (!result_.highlights.empty() && result_.highlights.back().upper == start) {
      result_.highlights.back().upper = length_;
    } else {
      result_.highlights.push_back({start, length_});
    }
  }

  [[nodiscard]] StyledText take() && { return std::move(result_); }

 private:
  StyledText result_;
  std::int64_t length_ = 0;  // of the text so far, in UTF-16 code units
};

}  // namespace vellum::detail
