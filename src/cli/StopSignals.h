// Ctrl-C for a headless scan. The first SIGINT or SIGTERM calls `onStop`;
// a second one ends the process at once with status 128 + its number
// (130 for Ctrl-C), as a shell expects of a program killed by it.
//
// The signals are blocked in every thread and taken by one watching thread
// with sigwait, so `onStop` runs as ordinary code, not in a signal handler.
// It must not wait on anything a scan thread may hold: a worker can sit in a
// write to a full pipe, and the second Ctrl-C has to get through regardless.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace vellum {

class StopSignals {
 public:
  // Blocks the signals in the calling thread. Construct it before starting
  // any other thread, so that every thread inherits the blocked set.
  explicit StopSignals(std::function<void(int signal)> onStop);
  // Ends the watching thread. The signals stay blocked, so one that arrives
  // during the last steps (the summary, the save) is held, not acted on.
  ~StopSignals();

  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void watch();

  std::function<void(int)> onStop_;
  sigset_t signals_{};
  std::atomic<bool> finished_{false};
  std::thread watcher_;
};

}  // namespace vellum
