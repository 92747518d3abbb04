// SPDX-License-Identifier: MIT
#include "ui/FileUri.h"

namespace vellum {

// Builds the URI byte by byte without interpreting an encoding, so names that are not UTF-8 need
// no special case.
std::string fileUri(std::string_view path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  uri.reserve(uri.size() + path.size());
  for (const char byte : path) {
    // Plain char may be signed; as unsigned, 0xE9 splits into 14 and 9, giving "%E9" and no
    // negative index.
    const auto code = static_cast<unsigned char>(byte);
    const bool kept = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (kept) {
      uri += byte;
    } else {
      uri += '%';
      uri += kHex[code >> 4];
      uri += kHex[code & 0xF];
    }
  }
  return uri;
}

}  // namespace vellum
