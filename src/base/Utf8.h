// SPDX-License-Identifier: MIT
// UTF-8 decoding and repair, shared by every layer that turns outside bytes
// (file names, file contents) into text.
//
//   repairUtf8("a\xFF" "b") == "a\uFFFDb"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellum {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One decoded sequence: a scalar value, or U+FFFD for an ill-formed one.
struct Utf8Sequence {
  char32_t codePoint = 0;
  std::size_t size = 0;  // bytes consumed, at least 1
};

// Decodes the sequence at bytes[at], which must be a valid index. An
// ill-formed sequence yields U+FFFD and consumes its maximal subpart: the
// longest prefix that could still have begun a well-formed sequence, or the
// single byte when there is none (the replacement practice the Unicode
// Standard recommends, also used by web browsers).
[[nodiscard]] Utf8Sequence decodeUtf8(std::string_view bytes, std::size_t at);

// Appends `codePoint`, a Unicode scalar value, to `out` in UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

// `bytes` with every maximal ill-formed subsequence replaced by one U+FFFD.
// Valid UTF-8 comes back unchanged.
[[nodiscard]] std::string repairUtf8(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8, so that repairUtf8 would keep it.
[[nodiscard]] bool isValidUtf8(std::string_view bytes);

}  // namespace vellum
