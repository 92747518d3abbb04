// SPDX-License-Identifier: MIT
// Where in a file the preview reads, around one recorded finding.
#pragma once

#include <cstdint>
#include <optional>

#include "matching/Widening.h"

namespace vellum {

// The bytes the loader asks for: from `start` (a multiple of 16, at most
// 8192 + 15 bytes before the finding) for `request` bytes, enough for 8192
// bytes behind it. The finding lies at [lead, end) within what is read, so
// a read shorter than `end` means the file no longer holds it.
struct ReadWindow {
  static constexpr std::int64_t kMargin = kWideningReach;     // context read on each side
  static constexpr std::int64_t kAlignment = kWideningAlignment;  // one hex dump line
  // No pattern is longer than 48 bytes; a longer recorded finding can only
  // come from an edited run file, and reading it must stay bounded.
  static constexpr std::int64_t kMaxFindingLength = 64 * 1024;

  std::int64_t start = 0;    // file offset of the first byte read
  std::int64_t lead = 0;     // where the finding starts, relative to start
  std::int64_t end = 0;      // where it ends, relative to start
  std::int64_t request = 0;  // bytes asked for in the one read

  // The window around a finding at `offset` of `length` bytes, or nullopt
  // when a negative offset, a negative length or a length above
  // kMaxFindingLength rules out that the file ever held it.
  [[nodiscard]] static std::optional<ReadWindow> around(std::int64_t offset, std::int64_t length);

  friend bool operator==(const ReadWindow&, const ReadWindow&) = default;
};

}  // namespace vellum
