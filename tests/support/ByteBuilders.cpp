// SPDX-License-Identifier: MIT
#include "support/ByteBuilders.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "matching/Base64.h"

namespace vellum::testing {

// The fill value is not checked against the matcher; a caller that passes its own byte must know
// that no pattern consists of it.
Bytes filler(std::size_t size, std::uint8_t byte) { return Bytes(size, byte); }

// The output of mt19937 is fixed by the C++ standard, so one seed gives the same bytes on every
// platform. Each call of the generator supplies one byte, its low eight bits.
Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

void plant(Bytes& buffer, std::size_t position, ByteView pattern) {
  // The check comes before the copy, so a refused pattern leaves the buffer untouched. A pattern
  // that ends exactly at the buffer's end is accepted.
  if (position + pattern.size() > buffer.size()) throw std::out_of_range("plant past the end");
  std::copy(pattern.begin(), pattern.end(), buffer.begin() + static_cast<std::ptrdiff_t>(position));
}

const Matcher& builtInMatcher() {
  static const Matcher matcher(Target::all());
  return matcher;
}

// Relies on the matcher holding ten patterns per target in target order, the DER pattern first and
// the nine base64 pieces after it: target 2 has its DER pattern at index 20. An index past the
// last pattern throws from at().
Bytes derFragment(std::size_t target) { return builtInMatcher().patterns().at(target * 10).bytes; }

// Piece 4 of target 2 is pattern 2 * 10 + 1 + 4 = 25. A piece of 9 would not throw for a target
// that has a successor, but return that next target's DER pattern.
Bytes base64Piece(std::size_t target, std::size_t piece) {
  return builtInMatcher().patterns().at(target * 10 + 1 + piece).bytes;
}

std::string pemOf(std::size_t target, std::string_view lineEnd) {
  const std::string body = encodeBase64(Target::all().at(target).certificate);
  std::string pem = "-----BEGIN CERTIFICATE-----";
  pem += lineEnd;
  // The last line may be shorter, since substr stops at the end of the text: 130 characters give
  // lines of 64, 64 and 2.
  for (std::size_t start = 0; start < body.size(); start += 64) {
    pem += body.substr(start, 64);
    pem += lineEnd;
  }
  pem += "-----END CERTIFICATE-----";
  pem += lineEnd;
  return pem;
}

}  // namespace vellum::testing
