// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "preview/Snippet.h"
#include "support/ByteBuilders.h"

namespace vellum {
namespace {

using testing::asBytes;

#define DOT "\xC2\xB7"          // U+00B7 MIDDLE DOT
#define REPLACED "\xEF\xBF\xBD"  // U+FFFD REPLACEMENT CHARACTER

std::string clean(std::string_view bytes) { return Snippet::text(asBytes(bytes)); }

TEST(TextCleaning, LineEndsAndControls) {
  const struct {
    std::string_view bytes;
    std::string_view shown;
  } cases[] = {
      {"MIIB plain text", "MIIB plain text"},
      {"", ""},
      {std::string_view("a\0b", 3), "a" DOT "b"},
      {"a\x1b[0mb", "a" DOT "[0mb"},
      {"tab\tstays", "tab\tstays"},
      {"one\r\ntwo\r\n", "one\ntwo\n"},
      {"lone\rcr", "lone" DOT "cr"},
      {"\r\r\n", DOT "\n"},
      {"\n\r", "\n" DOT},
      {"end\r", "end" DOT},
      {"\x7f", DOT},
      {"\x01\x1f", DOT DOT},
      {"\xC2\x80\xC2\x9F", DOT DOT},               // C1 controls
      {"\xC2\xA0\xC2\xB7", "\xC2\xA0\xC2\xB7"},    // no-break space and the dot itself stay
      {"\xE2\x80\xA8", "\xE2\x80\xA8"},            // a line separator is not Cc
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(clean(bytes), shown) << bytes;
}

// Each maximal ill-formed subsequence becomes exactly one U+FFFD.
TEST(TextCleaning, IllFormedUtf8) {
  const struct {
    std::string_view bytes;
    std::string_view shown;
  } cases[] = {
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},  // well-formed stays
      {"\xF0\x9F\x98", REPLACED},                                          // truncated at the end
      {"a\xE2\x82z", "a" REPLACED "z"},                                    // truncated in the middle
      {"\xC0\xAF", REPLACED REPLACED},                                     // overlong: no valid prefix
      {"\xE0\x80\x80", REPLACED REPLACED REPLACED},
      {"\xED\xA0\x80", REPLACED REPLACED REPLACED},  // a surrogate
      {"\xF4\x90\x80\x80", REPLACED REPLACED REPLACED REPLACED},  // above U+10FFFF
      {"\xF5\xFF\xFE", REPLACED REPLACED REPLACED},
      {"\x80\xBF", REPLACED REPLACED},  // stray continuation bytes
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF itself
      // The Unicode standard's own example of the recommended practice.
      {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
       "a" REPLACED REPLACED REPLACED "b" REPLACED "c" REPLACED REPLACED "d"},
      {"\xC3\r\n", REPLACED "\n"},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(clean(bytes), shown) << bytes;
}

// Whatever goes in, what comes out is clean: cleaning it again changes
// nothing, which holds only for valid UTF-8 without stray controls.
TEST(TextCleaning, OutputIsAlreadyClean) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    const Bytes bytes = testing::randomBytes(4096, seed);
    const std::string once = Snippet::text(bytes);
    EXPECT_EQ(Snippet::text(asBytes(once)), once) << "seed " << seed;
    for (const char character : once) {
      const auto byte = static_cast<unsigned char>(character);
      EXPECT_TRUE(byte >= 0x20 || byte == '\t' || byte == '\n') << "seed " << seed;
      EXPECT_NE(byte, 0x7F) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace vellum
