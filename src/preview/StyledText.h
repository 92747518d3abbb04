// A block of text with some runs highlighted, as the preview pane shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "preview/IndexRange.h"

namespace vellum {

// The number of UTF-16 code units that the UTF-8 text `utf8` takes: one per
// code point below U+10000, two above. The text is expected to be valid
// UTF-8, as everything the preview produces is; a stray continuation byte
// counts nothing and a stray lead byte counts as one unit.
[[nodiscard]] std::int64_t utf16Length(std::string_view utf8);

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
