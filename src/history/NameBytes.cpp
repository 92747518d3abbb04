// SPDX-License-Identifier: MIT
#include "history/NameBytes.h"

#include <cstdint>

#include "base/Utf8.h"
#include "matching/Base64.h"

namespace vellum {

// Converts a name's bytes to an optional base64 member and back, with UTF-8 validity deciding
// whether there is one.
std::optional<std::string> nameBytesMember(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::nullopt;
  return encodeBase64(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::string> nameFromMembers(std::string_view text, std::string_view base64) {
  const std::optional<Bytes> decoded = decodeBase64(base64);
  if (!decoded) return std::nullopt;
  std::string bytes(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  // Repeats the repair on the decoded bytes, so text changed without its base64 no longer matches.
  if (repairUtf8(bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace vellum
