#include "preview/StyledText.h"

#include <gtest/gtest.h>

namespace vellum {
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

}  // namespace
}  // namespace vellum
