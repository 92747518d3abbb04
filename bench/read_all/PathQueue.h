// SPDX-License-Identifier: MIT
// The paths the walk has found and no reader has taken yet, in walk order.
// Any thread may call any member.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace vellum::bench {

class PathQueue {
 public:
  void push(std::string path) {
    {
      const std::lock_guard guard(lock_);
      paths_.push_back(std::move(path));
    }
    ready_.notify_one();
  }
  // Says that the walk is over: no path is pushed after this.
  void close() {
    {
      const std::lock_guard guard(lock_);
      closed_ = true;
    }
    ready_.notify_all();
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

 private:
  bool takeFront(std::string& path) {
    if (paths_.empty()) return false;
    path = std::move(paths_.front());
    paths_.pop_front();
    return true;
  }

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::string> paths_;
  bool closed_ = false;
};

}  // namespace vellum::bench
