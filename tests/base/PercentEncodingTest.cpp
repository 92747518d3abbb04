// SPDX-License-Identifier: MIT
// Percent-encoding of a URI's path: which bytes are kept, how the rest are
// written, and that every byte comes back when the escapes are decoded.
#include "base/PercentEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace vellum {
namespace {

// The escapes of `uri` decoded, as any URI decoder would.
std::string decoded(std::string_view uri) {
  std::string bytes;
  for (std::size_t index = 0; index < uri.size(); ++index) {
    if (uri[index] == '%' && index + 2 < uri.size()) {
      bytes += static_cast<char>(std::stoi(std::string(uri.substr(index + 1, 2)), nullptr, 16));
      index += 2;
    } else {
      bytes += uri[index];
    }
  }
  return bytes;
}

TEST(PercentEncoding, KeepsOnlyUnreservedBytesAndSlashes) {
  const struct {
    std::string bytes;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"/", "/"},
      {"/srv/ca.pem", "/srv/ca.pem"},
      {"AZaz09-._~/", "AZaz09-._~/"},
      // Reserved and other ASCII: written as escapes, with upper-case digits.
      {"a b", "a%20b"},
      {"100%", "100%25"},
      {"dir!/x.pem", "dir%21/x.pem"},
      {"?#[]@:", "%3F%23%5B%5D%40%3A"},
      {"a+b=c&d", "a%2Bb%3Dc%26d"},
      // Bytes that are not UTF-8, UTF-8, and the ends of the byte range.
      {"caf\xE9.pem", "caf%E9.pem"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\0\x1F\x7F\x80\xFF", 5), "%00%1F%7F%80%FF"},
  };
  for (const auto& test : cases) EXPECT_EQ(percentEncodedPath(test.bytes), test.encoded) << test.encoded;
}

TEST(PercentEncoding, EveryByteComesBack) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  const std::string encoded = percentEncodedPath(every);
  EXPECT_EQ(decoded(encoded), every);
  constexpr std::size_t kKept = 26 + 26 + 10 + 4 + 1;  // letters, digits, "-._~" and "/"
  EXPECT_EQ(encoded.size(), kKept + (256 - kKept) * 3);
}

}  // namespace
}  // namespace vellum
