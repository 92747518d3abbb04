// SPDX-License-Identifier: MIT
// How much of a target a widened finding covers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vellum {

enum class Extent : std::uint8_t {
  certificate,
  publicKey,
  fragment,
};

// The display text: "whole certificate", "whole public key" or "key fragment".
[[nodiscard]] constexpr std::string_view rawValue(Extent extent) {
  switch (extent) {
    case Extent::certificate: return "whole certificate";
    case Extent::publicKey: return "whole public key";
    case Extent::fragment: break;
  }
  return "key fragment";
}

// The extent whose text is exactly `text`, if any.
[[nodiscard]] constexpr std::optional<Extent> extentFromRaw(std::string_view text) {
  for (const Extent extent : {Extent::certificate, Extent::publicKey, Extent::fragment}) {
    if (rawValue(extent) == text) return extent;
  }
  return std::nullopt;
}

}  // namespace vellum
