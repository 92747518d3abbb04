// SPDX-License-Identifier: MIT
// Ctrl-C for a headless scan. The first SIGINT or SIGTERM calls `onStop`;
// a second one ends the process at once with status 128 + its number
// (130 for Ctrl-C), as a shell expects of a program killed by it.
//
// The signals are blocked in every thread and taken by one watching thread
// with sigwait, so `onStop` runs as ordinary code, not in a signal handler.
// It must not wait on anything a scan thread may hold, nor on output: a
// worker can sit in a write to a full pipe, standard error may be a full
// pipe too, and the second Ctrl-C has to get through regardless. Once the
// watcher ends, the signals act as they did before, so a process blocked on
// its last output still ends on SIGTERM or Ctrl-C.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <string_view>
#include <thread>

namespace vellum {

class StopSignals {
 public:
  // Blocks the signals in the calling thread. Construct it before starting
  // any other thread, so that every thread inherits the blocked set.
  explicit StopSignals(std::function<void(int signal)> onStop);
  // Ends the watching thread and gives the calling thread back the signal
  // mask it had before: from then on SIGINT and SIGTERM end the process as
  // usual, and one that arrived in between is acted on at once.
  ~StopSignals();

  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void watch();

  std::function<void(int)> onStop_;
  sigset_t signals_{};
  sigset_t previous_{};
  std::atomic<bool> finished_{false};
  std::thread watcher_;
};

// Writes `text` to `descriptor` if that can be done without waiting, and
// drops it otherwise: for a notice from the watching thread, which must
// never block on a full pipe. Writes through a fresh non-blocking opening
// of the descriptor's file, so the descriptor's own flags, shared with
// other processes, are left alone.
void writeWithoutWaiting(int descriptor, std::string_view text);

}  // namespace vellum
