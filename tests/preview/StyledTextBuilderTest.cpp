// SPDX-License-Identifier: MIT
#include "preview/detail/StyledTextBuilder.h"

#include <gtest/gtest.h>

namespace vellum::detail {
namespace {

TEST(Utf16Length, CountsCodeUnitsNotBytes) {
  const struct {
    std::string_view utf8;
    std::int64_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC2\xB7", 1},          // U+00B7, two bytes
      {"\xEF\xBF\xBD", 1},      // U+FFFD, three bytes
      {"\xF0\x9F\x98\x80", 2},  // U+1F600, a surrogate pair
      {"a\xC2\xB7\xF0\x9F\x98\x80z", 5},
  };
  for (const auto& [utf8, units] : cases) EXPECT_EQ(utf16Length(utf8), units) << utf8;
}

// Highlights count UTF-16 code units, touching ones merge, and empty pieces
// change nothing.
TEST(StyledTextBuilder, MergesTouchingHighlightsInCodeUnits) {
  StyledTextBuilder builder;
  builder.append("a\xC2\xB7");                 // 2 units
  builder.append("\xF0\x9F\x98\x80", true);    // 2 units, highlighted
  builder.append("", true);
  builder.append("bc", true);                  // touches the one before
  builder.append("d");
  builder.append("e", true);
  const StyledText styled = std::move(builder).take();
  EXPECT_EQ(styled.text, "a\xC2\xB7\xF0\x9F\x98\x80" "bcde");
  EXPECT_EQ(styled.highlights, (std::vector<IndexRange>{{2, 6}, {7, 8}}));
}

}  // namespace
}  // namespace vellum::detail
