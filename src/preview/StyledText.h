// SPDX-License-Identifier: MIT
// A block of text with some runs highlighted, as the preview pane shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matching/IndexRange.h"

namespace vellum {

// UTF-8 text plus its highlighted runs. The ranges count UTF-16 code units,
// the positions of QString and QTextCursor, so the pane can apply them
// without decoding anything; for the hex dump, which is ASCII, they are also
// byte offsets. Ranges are ordered, never empty, never overlap, and touching
// ones are merged.
struct StyledText {
  std::string text;
  std::vector<IndexRange> highlights;

  friend bool operator==(const StyledText&, const StyledText&) = default;
};

}  // namespace vellum
