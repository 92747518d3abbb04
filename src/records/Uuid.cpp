// SPDX-License-Identifier: MIT
#include "records/Uuid.h"

#include <sys/random.h>

#include <random>

namespace vellum {
namespace {

// Makes identifiers from random bytes and converts them to and from 36-character text. Parsing and
// printing both take the first byte first and its high digit before its low one, so printed text
// parses back to an equal value. Lower-case input is printed in upper case.
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::array<std::size_t, 4> kDashPositions = {8, 13, 18, 23};

int hexValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}

bool isDashPosition(std::size_t position) {
  for (const std::size_t dash : kDashPositions) {
    if (dash == position) return true;
  }
  return false;
}

}  // namespace

Uuid Uuid::random() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked, so each call continues after those already
  // filled.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled < bytes.size()) {
    // getrandom only fails on kernels older than 3.17; fall back to the
    // library's random device rather than hand out a predictable id.
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
  }
  // Only the top bits change: 0xAB here becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // 36 characters less four dashes leave 32 digits, so nibble / 2 stays below 16.
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t nibble = 0;
  for (std::size_t position = 0; position < text.size(); ++position) {
    if (isDashPosition(position)) {
      if (text[position] != '-') return std::nullopt;
      continue;
    }
    const int value = hexValue(text[position]);
    if (value < 0) return std::nullopt;
    // For "7F" the byte is first 0x07, then 0x07 << 4 | 0x0F, which is 0x7F.
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] << 4 | value);
    ++nibble;
  }
  return Uuid(bytes);
}

std::string Uuid::toString() const {
  std::string text;
  text.reserve(36);
  for (std::size_t index = 0; index < bytes_.size(); ++index) {
    // Dashes before these bytes land at text positions 8, 13, 18 and 23, where parse() expects
    // them.
    if (index == 4 || index == 6 || index == 8 || index == 10) text += '-';
    text += kHexDigits[bytes_[index] >> 4];
    text += kHexDigits[bytes_[index] & 0x0F];
  }
  return text;
}

}  // namespace vellum
