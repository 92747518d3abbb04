// SPDX-License-Identifier: MIT
// The low priority of a scan that must not slow a live server down: the
// idle I/O class and the lowest CPU priority, per thread, as
// `ionice -c3 nice -n19` gives a whole command.
#pragma once

#include <sys/types.h>

#include <optional>

namespace vellum::detail {

// A thread's I/O priority, as ioprio_get(2) gives it, and its niceness.
struct ThreadPriority {
  int io = 0;
  int nice = 0;
};

// The I/O class of ThreadPriority::io, by its kernel value.
inline constexpr int kIoClassIdle = 3;
[[nodiscard]] inline constexpr int ioClass(int io) { return io >> 13; }

// The priority of thread `tid` (a kernel thread id), or no value if the
// system will not say.
[[nodiscard]] std::optional<ThreadPriority> priorityOf(pid_t tid);

// Puts the calling thread, and it alone (Linux keeps both per thread), in
// the idle I/O class and at niceness 19. Failures leave it as it was.
void lowerThisThread();

// Lowers the calling thread for its lifetime and then gives back what it
// had. Raising the niceness back needs a privilege an ordinary process may
// lack (RLIMIT_NICE); without it, the thread stays at niceness 19, and only
// its I/O class is given back.
class LowPriorityScope {
 public:
  explicit LowPriorityScope(bool lower);
  ~LowPriorityScope();
  LowPriorityScope(const LowPriorityScope&) = delete;
  LowPriorityScope& operator=(const LowPriorityScope&) = delete;

 private:
  std::optional<ThreadPriority> before_;  // none: nothing to give back
};

}  // namespace vellum::detail
