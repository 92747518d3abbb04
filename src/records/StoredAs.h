// SPDX-License-Identifier: MIT
// How a copy found by decoding was stored in its file: as base64, as hex
// or as UTF-16 text. A finding of the matcher's own, in the file's bytes
// as they stand, has none.
//
//   formName(Encoding::base64, StoredAs::base64) == "Base64 of PEM"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "matching/Encoding.h"

namespace vellum {

enum class StoredAs : std::uint8_t {
  base64,  // base64 of a PEM or of a DER (a Secret's data, a kubeconfig)
  hex,     // hex of the DER (xxd, openssl, a C array)
  utf16,   // a PEM saved as UTF-16 text
};

// The stored form: "Base64", "hex" or "UTF-16".
[[nodiscard]] constexpr std::string_view rawValue(StoredAs storedAs) {
  switch (storedAs) {
    case StoredAs::base64: return "Base64";
    case StoredAs::hex: return "hex";
    case StoredAs::utf16: return "UTF-16";
  }
  return "";
}

// The form whose raw value is exactly `text`, if any.
[[nodiscard]] constexpr std::optional<StoredAs> storedAsFromRaw(std::string_view text) {
  if (text == "Base64") return StoredAs::base64;
  if (text == "hex") return StoredAs::hex;
  if (text == "UTF-16") return StoredAs::utf16;
  return std::nullopt;
}

// How a finding reads to a person: the matcher's encoding alone ("DER",
// "Base64") for a copy stored as it stands, else what it was stored as
// and what the decoded bytes held, "PEM" where they held base64 text:
// "Base64 of PEM", "Base64 of DER", "hex of DER", "hex of PEM",
// "UTF-16 PEM", "UTF-16 DER".
[[nodiscard]] inline std::string formName(Encoding encoding, std::optional<StoredAs> storedAs) {
  if (!storedAs) return std::string(rawValue(encoding));
  const std::string_view held = encoding == Encoding::der ? "DER" : "PEM";
  if (*storedAs == StoredAs::utf16) return "UTF-16 " + std::string(held);
  return std::string(rawValue(*storedAs)) + " of " + std::string(held);
}

}  // namespace vellum
