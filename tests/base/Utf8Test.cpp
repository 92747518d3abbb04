// SPDX-License-Identifier: MIT
#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vellum {
namespace {

constexpr std::string_view kR = "\xEF\xBF\xBD";  // U+FFFD, as it appears in the expected texts

std::string replacements(int count) {
  std::string text;
  for (int index = 0; index < count; ++index) text += kR;
  return text;
}

TEST(Utf8Repair, KeepsWellFormedText) {
  for (const std::string_view text : {"", "/srv/data/cert.pem", "/home/zo\xC3\xAB/\xE2\x82\xAC/\xF0\x9F\x94\x91.der",
                                      "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD written as such"}) {
    EXPECT_EQ(repairUtf8(text), text);
    EXPECT_TRUE(isValidUtf8(text));
  }
}

TEST(Utf8Repair, ReplacesEachMaximalIllFormedSubsequenceOnce) {
  struct Case {
    std::string_view bytes;
    std::string expected;
  };
  const Case cases[] = {
      // The Unicode Standard's own example of maximal subparts.
      {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
       "a" + replacements(3) + "b" + kR.data() + "c" + replacements(2) + "d"},
      {"x\xFFy", std::string("x") + kR.data() + "y"},
      {"\xC0\xAF", replacements(2)},              // overlong: C0 never starts a sequence
      {"\xE0\x80\xAF", replacements(3)},          // overlong: E0 needs A0..BF next
      {"\xED\xA0\x80", replacements(3)},          // a surrogate
      {"\xF4\x90\x80\x80", replacements(4)},      // past U+10FFFF
      {"\xF5\x80", replacements(2)},
      {"\xE2\x82", replacements(1)},              // cut short at the end
      {"\xF0\x9F\x94/", replacements(1) + "/"},   // cut short by the next character
      {"\xE2\x82\xE2\x82\xAC", replacements(1) + "\xE2\x82\xAC"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(repairUtf8(test.bytes), test.expected) << "input of " << test.bytes.size() << " bytes";
    EXPECT_FALSE(isValidUtf8(test.bytes));
  }
}

}  // namespace
}  // namespace vellum
