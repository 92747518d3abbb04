// SPDX-License-Identifier: MIT
// Byte strings for tests: filler, planted patterns, and the bytes of the
// built-in targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "matching/Bytes.h"
#include "matching/Matcher.h"

namespace vellum::testing {

// Views the characters of `text` as bytes, without copying.
[[nodiscard]] inline ByteView asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `size` bytes that hold no pattern of the built-in matcher: a repeating
// filler byte that starts no pattern.
[[nodiscard]] Bytes filler(std::size_t size, std::uint8_t byte = 0xEE);

// `size` pseudo-random bytes from a fixed seed.
[[nodiscard]] Bytes randomBytes(std::size_t size, std::uint32_t seed = 1);

// Copies `pattern` into `buffer` at `position` (which must leave room).
void plant(Bytes& buffer, std::size_t position, ByteView pattern);

// The DER pattern (key bytes 16..63) of built-in target `target`.
[[nodiscard]] Bytes derFragment(std::size_t target);

// The base64 piece `piece` (0..8: shift * 3 + position) of built-in target `target`.
[[nodiscard]] Bytes base64Piece(std::size_t target, std::size_t piece);

// The built-in target's certificate as PEM text with `lineEnd` line ends.
[[nodiscard]] std::string pemOf(std::size_t target, std::string_view lineEnd = "\n");

// The built-in matcher, compiled once for all tests.
[[nodiscard]] const Matcher& builtInMatcher();

}  // namespace vellum::testing
