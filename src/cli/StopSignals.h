// SPDX-License-Identifier: MIT
// Ctrl-C, SIGTERM and SIGHUP for a headless scan. The first of them calls
// `onStop`, and the command winds down as the app does on log-out: it
// reports what was found and saves the run, then ends by that very signal
// (dieBySignal), so that a shell loop or script sees a program killed by
// it and stops too. A second one ends the process at once, by the signal.
//
// The signals are blocked in every thread and taken by one watching thread
// with sigwait, so `onStop` runs as ordinary code, not in a signal handler.
// It must not wait on anything a scan thread may hold, nor on output: a
// worker can sit in a write to a full pipe, standard error may be a full
// pipe too, and the second Ctrl-C has to get through regardless. Once the
// watcher ends, the signals act as they did before, so a process blocked on
// its last output still ends on SIGTERM or Ctrl-C. A signal ignored when
// the command started (nohup) stays ignored: it is neither blocked nor
// waited for, so the kernel drops it unseen.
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
  // mask it had before: from then on the signals end the process as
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

// Ends the process by `signal`, as its default action does: the handler is
// reset, the signal unblocked in the calling thread and raised. Any thread.
[[noreturn]] void dieBySignal(int signal);

// The notice for the first stop signal, on a line of its own:
// "vellum-scan: stopping; press Ctrl-C again to quit at once".
[[nodiscard]] std::string_view stoppingNotice(int signal);

// Writes `text` to `descriptor` if that can be done without waiting, and
// drops it otherwise: for a notice from the watching thread, which must
// never block on a full pipe. It writes through the descriptor itself, so
// that the text lands at the file's current end when standard error is a
// file shared with standard output (> out 2>&1), and changes none of its
// flags, which the shell and other processes share.
void writeWithoutWaiting(int descriptor, std::string_view text);

}  // namespace vellum
