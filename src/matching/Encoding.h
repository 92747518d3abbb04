// SPDX-License-Identifier: MIT
// The form in which a finding occurs in a file: raw bytes or base64 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vellum {

// Cases are declared in the order of their raw values compared as text
// ("Base64" < "DER"), so the built-in comparison of the enumeration is the
// order that breaks ties between findings at the same offset.
enum class Encoding : std::uint8_t {
  base64,
  der,
};

// The raw value: "Base64" or "DER". It is also the display and stored form.
[[nodiscard]] constexpr std::string_view rawValue(Encoding encoding) {
  return encoding == Encoding::der ? "DER" : "Base64";
}

// The encoding whose raw value is exactly `text` (case-sensitive), if any.
[[nodiscard]] constexpr std::optional<Encoding> encodingFromRaw(std::string_view text) {
  if (text == "DER") return Encoding::der;
  if (text == "Base64") return Encoding::base64;
  return std::nullopt;
}

}  // namespace vellum
