// SPDX-License-Identifier: MIT
// The bytes one file may unpack to, at all depths together: one account
// for the scan and the member window, so that what the scan could search
// the preview can show.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "archive/ArchiveLimits.h"

namespace vellum::detail {

class UnpackBudget {
 public:
  // For a file of `fileSize` bytes on disk, under `limits`.
  UnpackBudget(const ArchiveLimits& limits, std::int64_t fileSize) : limits_(limits), fileSize_(fileSize) {}

  // Counts `count` more bytes of a stream, whose size is known only as it
  // is read: the ratio is of what was unpacked to what was read so far.
  void read(std::size_t count) { fileSize_ += static_cast<std::int64_t>(count); }

  // Counts `count` more unpacked bytes; false once the bytes or the ratio
  // limit is passed. The holes of sparse members are never counted: they
  // cost no unpacking.
  [[nodiscard]] bool spend(std::size_t count) {
    unpacked_ += static_cast<std::int64_t>(count);
    const bool overRatio = limits_.ratio > 0 && unpacked_ > ArchiveLimits::kRatioFloor &&
                           unpacked_ / std::max<std::int64_t>(fileSize_, 1) >= limits_.ratio;
    return unpacked_ <= limits_.bytes && !overRatio;
  }

  // The bytes counted so far.
  [[nodiscard]] std::int64_t unpacked() const { return unpacked_; }

  // Whether the file has been worked on for longer than limits.work.
  [[nodiscard]] bool overTime() const { return std::chrono::steady_clock::now() - started_ >= limits_.work; }

 private:
  const ArchiveLimits& limits_;
  std::int64_t fileSize_;
  std::int64_t unpacked_ = 0;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace vellum::detail
