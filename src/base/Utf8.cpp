// SPDX-License-Identifier: MIT
#include "base/Utf8.h"

#include <cstdint>

namespace vellum {

// Decodes UTF-8 one sequence at a time, and builds checking and repair on that one decoder. The
// lead byte settles the length and the range allowed for the second byte; each continuation byte
// then adds six bits, until the sequence is complete or a byte does not fit. repairUtf8 and
// isValidUtf8 step through the text by the size returned, which is at least 1, so their loops end.
// Both use the same test for ill-formed input and therefore agree on what is valid.
Utf8Sequence decodeUtf8(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(bytes[at]);
  if (lead < 0x80) return {lead, 1};

  // The second byte's range depends on the lead byte (Unicode Table 3-7),
  // which is what rules out overlong forms, surrogates and values above
  // U+10FFFF; later continuation bytes are always 80..BF.
  std::size_t size = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    // E0 followed by 80..9F would encode a value below 0x800, which fits in two bytes; ED followed
    // by A0..BF would encode a surrogate, D800..DFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    // F0 followed by 80..8F would stay below 0x10000, and F4 followed by 90 would already be
    // 0x110000.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, 1};
  }

  // Keeps the payload bits of the lead byte: five, four or three for sizes 2, 3 and 4. E2 82 AC
  // starts as 2, becomes 0x82, then 0x20AC.
  char32_t codePoint = lead & (0xFF >> (size + 1));
  for (std::size_t index = 1; index < size; ++index) {
    if (at + index >= bytes.size()) return {kReplacementCharacter, index};
    const auto next = static_cast<std::uint8_t>(bytes[at + index]);
    const bool fits = index == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    // Consumes only the bytes that fitted, so decoding resumes at the one that did not: E2 82 41
    // gives one U+FFFD of size 2, then "A".
    if (!fits) return {kReplacementCharacter, index};
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return {codePoint, size};
}

void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

namespace {

// Whether `sequence`, decoded at bytes[at], is ill-formed rather than a
// U+FFFD written as such.
bool isIllFormed(std::string_view bytes, std::size_t at, const Utf8Sequence& sequence) {
  // The size alone cannot tell them apart: the cut-off sequence F0 9F 98 is also three bytes long.
  return sequence.codePoint == kReplacementCharacter && bytes.substr(at, sequence.size) != "\xEF\xBF\xBD";
}

}  // namespace

std::string repairUtf8(std::string_view bytes) {
  std::string text;
  // A first guess only: one bad byte becomes three, EF BF BD, so the result can be longer than the
  // input.
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Utf8Sequence sequence = decodeUtf8(bytes, at);
    if (isIllFormed(bytes, at, sequence)) {
      appendUtf8(text, kReplacementCharacter);
    } else {
      text.append(bytes.substr(at, sequence.size));
    }
    at += sequence.size;
  }
  return text;
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Utf8Sequence sequence = decodeUtf8(bytes, at);
    if (isIllFormed(bytes, at, sequence)) return false;
    at += sequence.size;
  }
  return true;
}

}  // namespace vellum
