// SPDX-License-Identifier: MIT
// A half-open range of indices into a window, an excerpt or a text.
#pragma once

#include <cstdint>

namespace vellum {

// [lower, upper). Bounds are signed 64-bit so that file arithmetic never
// has to change type; a range with upper <= lower is empty.
struct IndexRange {
  std::int64_t lower = 0;
  std::int64_t upper = 0;

  [[nodiscard]] constexpr std::int64_t length() const { return upper > lower ? upper - lower : 0; }
  [[nodiscard]] constexpr bool contains(std::int64_t index) const { return lower <= index && index < upper; }

  friend constexpr bool operator==(const IndexRange&, const IndexRange&) = default;
};

}  // namespace vellum
