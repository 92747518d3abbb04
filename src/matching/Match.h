// SPDX-License-Identifier: MIT
// The key under which a finding is recorded: which target, in which form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "matching/Encoding.h"

namespace vellum {

struct Match {
  std::int64_t target = 0;  // index into the target list the matcher was built from
  Encoding encoding = Encoding::der;

  friend bool operator==(const Match&, const Match&) = default;
};

}  // namespace vellum

template <>
struct std::hash<vellum::Match> {
  std::size_t operator()(const vellum::Match& match) const noexcept {
    // The encoding enters by its raw value, so the hash does not depend on
    // how the enumeration happens to be numbered.
    const std::size_t encodingHash = std::hash<std::string_view>{}(vellum::rawValue(match.encoding));
    return std::hash<std::int64_t>{}(match.target) * 31 + encodingHash;
  }
};
