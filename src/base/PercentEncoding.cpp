// SPDX-License-Identifier: MIT
#include "base/PercentEncoding.h"

namespace vellum {

// Escapes a path in one pass, byte by byte, without looking for escapes already there: a "%" in
// the input becomes "%25".
std::string percentEncodedPath(std::string_view bytes) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size());
  for (const char byte : bytes) {
    // A plain char may be negative; unsigned, 0xE9 splits into indexes 14 and 9, giving "%E9".
    const auto code = static_cast<unsigned char>(byte);
    const bool kept = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (kept) {
      encoded += byte;
    } else {
      encoded += '%';
      encoded += kHex[code >> 4];
      encoded += kHex[code & 0xF];
    }
  }
  return encoded;
}

}  // namespace vellum
