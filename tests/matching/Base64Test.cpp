// SPDX-License-Identifier: MIT
#include "matching/Base64.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

// Checks that base64 decoding accepts only the exact form the encoder writes, using a table of
// texts and expected bytes.
struct Case {
  const char* text;
  const char* bytes;  // nullptr when decoding must fail
};

TEST(Base64, DecodesStrictly) {
  // "Zh==" fails because its unused low bits are not zero: h is 33, or 100001, and one byte needs
  // only the top two bits. "Zg==" passes, as g is 32, or 100000.
  const Case cases[] = {
      {"", ""},          {"Zg==", "f"},       {"Zm8=", "fo"},      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmFy", "foobar"}, {"Zm9", nullptr},   {"Zm9v\r", nullptr},
      {"Zm 9v", nullptr}, {"Zm9v\n", nullptr}, {"Z===", nullptr},   {"Zh==", nullptr},
      {"Zm9=Zm9v", nullptr}, {"Zm-v", nullptr},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.text);
    const auto decoded = decodeBase64(one.text);
    if (one.bytes == nullptr) {
      EXPECT_FALSE(decoded.has_value());
    } else {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), one.bytes);
      EXPECT_EQ(encodeBase64(*decoded), one.text);
    }
  }
}

}  // namespace
}  // namespace vellum
