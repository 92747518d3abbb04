// SPDX-License-Identifier: MIT
#include "records/Uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace vellum {
namespace {

// In the text form, index 14 is the first digit of the third group (8 + 1 + 4 + 1), which holds
// the version. Index 19 opens the fourth group, where the variant bits 10xx leave only 8, 9, A or
// B.
TEST(Uuid, RandomIdsAreVersionFourAndDistinct) {
  std::set<std::string> seen;
  for (int count = 0; count < 100; ++count) {
    const Uuid id = Uuid::random();
    const std::string text = id.toString();
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(text, [&] { std::string upper = text; for (auto& c : upper) c = static_cast<char>(toupper(c)); return upper; }());
    seen.insert(text);
  }
  // The set drops duplicates, so a size of 100 means that no id came twice.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
  const auto lower = Uuid::parse("5b1e2c7a-94d3-4f0b-8e61-c2a7d49b3f08");
  const auto upper = Uuid::parse("5B1E2C7A-94D3-4F0B-8E61-C2A7D49B3F08");
  ASSERT_TRUE(lower && upper);
  EXPECT_EQ(*lower, *upper);
  EXPECT_EQ(lower->toString(), "5B1E2C7A-94D3-4F0B-8E61-C2A7D49B3F08");
}

// Near misses: no hyphens, one digit short, a letter that is not hexadecimal, braces, and an
// underscore where a hyphen belongs.
TEST(Uuid, RefusesOtherForms) {
  for (const char* text : {"", "5B1E2C7A94D34F0B8E61C2A7D49B3F08", "5B1E2C7A-94D3-4F0B-8E61-C2A7D49B3F0",
                           "5B1E2C7A-94D3-4F0B-8E61-C2A7D49B3F0G", "{5B1E2C7A-94D3-4F0B-8E61-C2A7D49B3F0}",
                           "5B1E2C7A_94D3-4F0B-8E61-C2A7D49B3F08"}) {
    EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace vellum
