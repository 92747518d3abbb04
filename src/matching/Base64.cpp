// SPDX-License-Identifier: MIT
#include "matching/Base64.h"

#include <array>
#include <cstdint>

namespace vellum {
namespace {

// Converts between byte strings and base64 text, both ways from the one alphabet below: encoding
// indexes it by six-bit value, decoding uses its inverse, a table computed at compile time. Each
// direction packs a group into 24 bits, first byte or character highest, and shifts the pieces out
// again. Decoding accepts only what encoding can produce, so text that decodes also re-encodes to
// itself.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies outside the values 0 to 63, so no alphabet character can decode to it.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t value = 0; value < kAlphabet.size(); ++value) {
    table[static_cast<std::uint8_t>(kAlphabet[value])] = static_cast<std::uint8_t>(value);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

}  // namespace

std::string encodeBase64(ByteView bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t index = 0;
  for (; index + 3 <= bytes.size(); index += 3) {
    const std::uint32_t group = bytes[index] << 16 | bytes[index + 1] << 8 | bytes[index + 2];
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += kAlphabet[group >> 6 & 63];
    text += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - index;
  if (rest > 0) {
    // Absent bytes count as zero: a lone 0x4D gives group 0x4D0000, whose top sextets 19 and 16
    // yield "TQ==".
    std::uint32_t group = bytes[index] << 16;
    if (rest == 2) group |= bytes[index + 1] << 8;
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}

// Empty text succeeds with no bytes, which differs from nullopt.
std::optional<Bytes> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t index = 0; index < text.size(); index += 4) {
    const bool lastGroup = index + 4 == text.size();
    std::size_t padding = 0;
    if (lastGroup) {
      // Any "=" not counted here is looked up like other characters and fails, as in "ab=c".
      if (text[index + 3] == '=') padding = text[index + 2] == '=' ? 2 : 1;
    }
    std::uint32_t group = 0;
    for (std::size_t position = 0; position < 4; ++position) {
      std::uint8_t value = 0;
      if (position < 4 - padding) {
        // The cast keeps the index within 0 to 255 where char is signed.
        value = kDecode[static_cast<std::uint8_t>(text[index + position])];
        if (value == kInvalid) return std::nullopt;
      }
      group = group << 6 | value;
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
    // Unused bits behind the padding must be zero, or the text is not the
    // canonical encoding of any byte string.
    if (padding == 1 && (group & 0xFF) != 0) return std::nullopt;
    // For example, "TR==" gives group 0x4D1000 and fails on the leftover 0x1000.
    if (padding == 2 && (group & 0xFFFF) != 0) return std::nullopt;
  }
  return bytes;
}

}  // namespace vellum
