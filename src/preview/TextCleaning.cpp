// Snippet::text: UTF-8 repair and the cleaning of line ends and controls.
#include <cstddef>
#include <cstdint>
#include <string>

#include "preview/Snippet.h"

namespace vellum {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr char32_t middleDot = 0x00B7;

// Appends `codePoint` (a scalar value) to `out` in UTF-8.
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

struct Decoded {
  char32_t codePoint;
  std::size_t size;  // bytes consumed
};

// Decodes the sequence at bytes[at]. An ill-formed sequence yields U+FFFD
// and consumes its maximal subpart: the longest prefix that could still have
// begun a well-formed sequence, or the single byte when there is none. The
// second byte's range depends on the lead byte (Unicode Table 3-7), which
// is what rules out overlong forms, surrogates and values above U+10FFFF.
Decoded decodeOne(ByteView bytes, std::size_t at) {
  const std::uint8_t lead = bytes[at];
  if (lead < 0x80) return {lead, 1};

  std::size_t size = 0;
  std::uint8_t low = 0x80;  // bounds of the second byte
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {replacementCharacter, 1};
  }

  char32_t codePoint = lead & (0xFF >> (size + 1));
  for (std::size_t index = 1; index < size; ++index) {
    if (at + index >= bytes.size()) return {replacementCharacter, index};
    const std::uint8_t next = bytes[at + index];
    const bool fits = index == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!fits) return {replacementCharacter, index};
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return {codePoint, size};
}

bool isControl(char32_t codePoint) {
  return codePoint <= 0x1F || (codePoint >= 0x7F && codePoint <= 0x9F);
}

}  // namespace

std::string Snippet::text(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    // CR and LF are single bytes, so CR LF can be spotted before decoding.
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
      out += '\n';
      at += 2;
      continue;
    }
    const Decoded decoded = decodeOne(bytes, at);
    at += decoded.size;
    const bool kept = decoded.codePoint == '\t' || decoded.codePoint == '\n' || !isControl(decoded.codePoint);
    appendUtf8(out, kept ? decoded.codePoint : middleDot);
  }
  return out;
}

}  // namespace vellum
