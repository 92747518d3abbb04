// SPDX-License-Identifier: MIT
// The archives one scan could not search to their end, and why: noted by
// the workers as they meet them, handed over once, sorted, in the scan's
// final report. The count runs on across the roots one scanner walks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "records/Run.h"

namespace vellum::detail {

class NotFullySearchedLog {
 public:
  // Counts into `count`, which outlives this; tells `onNote`, when given,
  // of each file as it is noted.
  NotFullySearchedLog(std::atomic<std::int64_t>& count, std::function<void(const NotFullySearched&)> onNote);

  // Notes `path` (its real bytes) as not fully searched, for `reason`. Any
  // thread, several at once.
  void note(const std::string& path, std::string reason);

  // The count so far, of every root the scanner walked.
  [[nodiscard]] std::int64_t count() const { return count_.load(std::memory_order_relaxed); }

  // The files noted, sorted by path, once every worker is done; the log is
  // empty afterwards.
  [[nodiscard]] std::vector<NotFullySearched> take();

 private:
  std::atomic<std::int64_t>& count_;
  const std::function<void(const NotFullySearched&)> onNote_;
  std::mutex lock_;
  std::vector<NotFullySearched> files_;  // guarded by lock_
};

}  // namespace vellum::detail
