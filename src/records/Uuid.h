// SPDX-License-Identifier: MIT
// A 128-bit universally unique identifier, as runs are identified.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellum {

class Uuid {
 public:
  // The nil UUID (all zero bits).
  Uuid() = default;
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A new random version 4 UUID from the system's random source.
  [[nodiscard]] static Uuid random();

  // Parses the 8-4-4-4-12 hexadecimal form, digits in either case; nullopt
  // for anything else.
  [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);

  // The 36-character form with upper-case digits.
  [[nodiscard]] std::string toString() const;

  [[nodiscard]] const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace vellum

template <>
struct std::hash<vellum::Uuid> {
  std::size_t operator()(const vellum::Uuid& uuid) const noexcept {
    std::size_t hash = 0;
    for (const std::uint8_t byte : uuid.bytes()) hash = hash * 131 + byte;
    return hash;
  }
};
