// SPDX-License-Identifier: MIT
// Where a finding lies in a file.
#pragma once

#include <cstdint>

namespace vellum {

struct Location {
  std::int64_t offset = 0;  // file position of the first byte of the occurrence
  std::int64_t length = 0;  // length of the occurrence (the pattern's length)

  friend bool operator==(const Location&, const Location&) = default;
};

}  // namespace vellum
