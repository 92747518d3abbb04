// SPDX-License-Identifier: MIT
#include "cli/TerminalText.h"

#include <cstdio>

#include "base/Utf8.h"

namespace vellum {
namespace {

// Escapes text in one pass: terminalSafe takes ASCII bytes through a switch and anything from 0x80
// up through decodeUtf8, whose size moves the position on. What may not reach the screen raw and
// has no letter escape goes through appendOctal, whose five-char buffer just holds the backslash,
// three digits and the NUL.
void appendOctal(std::string& out, unsigned char byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned>(byte));
  out += escaped;
}

// Characters that reorder or break what follows them on screen while
// showing nothing themselves.
bool isLayoutControl(char32_t codePoint) {
  return codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
         (codePoint >= 0x2028 && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

}  // namespace

std::string terminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const Utf8Sequence sequence = decodeUtf8(text, at);
      // The replacement character also stands for bytes that did not decode, so a U+FFFD really
      // present in the text is told apart by its own bytes and kept.
      const bool valid = sequence.codePoint != kReplacementCharacter || text.substr(at, sequence.size) == "\uFFFD";
      const bool c1 = sequence.codePoint >= 0x80 && sequence.codePoint <= 0x9F;
      if (valid && !c1 && !isLayoutControl(sequence.codePoint)) {
        out.append(text.substr(at, sequence.size));
      } else {
        // Escaped per byte, not per code point: U+0085 is C2 85 in UTF-8 and comes out as
        // \302\205.
        for (std::size_t index = 0; index < sequence.size; ++index) appendOctal(out, static_cast<unsigned char>(text[at + index]));
      }
      at += sequence.size;
      continue;
    }
    ++at;
    switch (byte) {
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          appendOctal(out, byte);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
  }
  return out;
}

}  // namespace vellum
