// Builds a StyledText piece by piece, merging touching highlights.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "preview/StyledText.h"

namespace vellum::detail {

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
