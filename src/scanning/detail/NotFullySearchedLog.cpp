// SPDX-License-Identifier: MIT
// The workers' notes of archives not fully searched, under one lock.
#include "scanning/detail/NotFullySearchedLog.h"

#include <algorithm>
#include <utility>

namespace vellum::detail {

NotFullySearchedLog::NotFullySearchedLog(std::atomic<std::int64_t>& count,
                                         std::function<void(const NotFullySearched&)> onNote)
    : count_(count), onNote_(std::move(onNote)) {}

void NotFullySearchedLog::note(const std::string& path, std::string reason) {
  NotFullySearched file{path, std::move(reason)};
  // Called outside the lock, so callbacks of several workers may overlap; it must come before
  // `file` is moved into the list.
  if (onNote_) onNote_(file);
  count_.fetch_add(1, std::memory_order_relaxed);
  const std::lock_guard lock(lock_);
  files_.push_back(std::move(file));
}

std::vector<NotFullySearched> NotFullySearchedLog::take() {
  std::vector<NotFullySearched> files;
  {
    // Only the swap needs the lock; the sort then works on a list no other thread can reach.
    // `count_` keeps its value.
    const std::lock_guard lock(lock_);
    files.swap(files_);
  }
  // Files noted twice under one path stay as two entries, in no set order.
  std::sort(files.begin(), files.end(),
            [](const NotFullySearched& a, const NotFullySearched& b) { return a.path < b.path; });
  return files;
}

}  // namespace vellum::detail
