// SPDX-License-Identifier: MIT
// The paths the walk has found and no reader has taken yet, in walk order,
// seen also by a thread that runs a few paths ahead of the readers.
// Any thread may call any member but push(), the walk's.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vellum::bench {

class PathQueue {
 public:
  // For the walk's thread alone. Paths are handed over kGroup at a time:
  // a wake-up for every path costs the walk more than its own work, and
  // with many readers waiting the walk, not the reading, would set the
  // pace, which would make this no floor at all.
  void push(std::string path) {
    pending_.push_back(std::move(path));
    if (pending_.size() >= kGroup) publish();
  }
  // Says that the walk is over: no path is pushed after this.
  void close() {
    {
      const std::lock_guard guard(lock_);
      handOver();
      closed_ = true;
    }
    ready_.notify_all();
    moved_.notify_all();
  }
  // The next path, waiting for one; false once the queue is closed and empty.
  [[nodiscard]] bool pop(std::string& path) {
    std::unique_lock guard(lock_);
    ready_.wait(guard, [&] { return closed_ || !paths_.empty(); });
    return takeFront(path);
  }
  // The next path if there is one now, without waiting.
  [[nodiscard]] bool tryPop(std::string& path) {
    const std::lock_guard guard(lock_);
    return takeFront(path);
  }
  // For the thread ahead of the readers: the path at walk position `index`,
  // or at the next one no reader has taken when they have passed it, once
  // it is fewer than `ahead` places in front of the readers; `index` then
  // moves past it. False once the walk is over and no path is left ahead.
  [[nodiscard]] bool peekAhead(std::size_t& index, std::size_t ahead, std::string& path) {
    std::unique_lock guard(lock_);
    moved_.wait(guard, [&] {
      const std::size_t at = std::max(index, taken_);
      const bool found = at < taken_ + paths_.size();
      return (found && at < taken_ + ahead) || (closed_ && !found);
    });
    index = std::max(index, taken_);
    if (index >= taken_ + paths_.size()) return false;
    path = paths_[index - taken_];
    ++index;
    return true;
  }

 private:
  static constexpr std::size_t kGroup = 256;

  void publish() {
    {
      const std::lock_guard guard(lock_);
      handOver();
    }
    ready_.notify_all();
    moved_.notify_all();
  }
  // Moves the walk's pending paths to the readers'; with lock_ held.
  void handOver() {
    for (std::string& path : pending_) paths_.push_back(std::move(path));
    pending_.clear();
  }

  bool takeFront(std::string& path) {
    if (paths_.empty()) return false;
    path = std::move(paths_.front());
    paths_.pop_front();
    ++taken_;
    moved_.notify_all();
    return true;
  }

  std::mutex lock_;
  std::condition_variable ready_;  // a path was pushed, or the walk is over
  std::condition_variable moved_;  // that, or a reader took a path
  std::deque<std::string> paths_;
  std::size_t taken_ = 0;  // the walk position of paths_.front()
  bool closed_ = false;
  std::vector<std::string> pending_;  // the walk's, not yet handed over
};

}  // namespace vellum::bench
