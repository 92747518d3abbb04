// SPDX-License-Identifier: MIT
// Snippet::text: UTF-8 repair and the cleaning of line ends and controls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Utf8.h"
#include "preview/Snippet.h"

namespace vellum {
namespace {

constexpr char32_t kMiddleDot = 0x00B7;

bool isControl(char32_t codePoint) {
  return codePoint <= 0x1F || (codePoint >= 0x7F && codePoint <= 0x9F);
}

}  // namespace

std::string Snippet::text(ByteView bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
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
    const Utf8Sequence decoded = decodeUtf8(raw, at);
    at += decoded.size;
    const bool kept = decoded.codePoint == '\t' || decoded.codePoint == '\n' || !isControl(decoded.codePoint);
    appendUtf8(out, kept ? decoded.codePoint : kMiddleDot);
  }
  return out;
}

}  // namespace vellum
