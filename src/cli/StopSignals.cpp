// SPDX-License-Identifier: MIT
#include "cli/StopSignals.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace vellum {
namespace {

// Sent by the destructor to wake the watcher; also blocked, so a stray one
// from outside changes nothing.
constexpr int kWake = SIGUSR1;

}  // namespace

StopSignals::StopSignals(std::function<void(int)> onStop) : onStop_(std::move(onStop)) {
  sigemptyset(&signals_);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A blocked signal is kept pending even when ignored, and sigwait would
    // take it: one ignored at start (nohup, a shell's background job) is
    // left out of the set, so that the kernel drops it as the caller asked.
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    sigaddset(&signals_, signal);
  }
  sigaddset(&signals_, kWake);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
  finished_.store(true);
  pthread_kill(watcher_.native_handle(), kWake);
  watcher_.join();
  // Left blocked, the signals would be held for good: a process blocked on
  // a full output pipe after the scan could then only be killed.
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void StopSignals::watch() {
  bool stopping = false;
  for (;;) {
    int signal = 0;
    if (sigwait(&signals_, &signal) != 0) continue;
    if (signal == kWake) {
      if (finished_.load()) return;
      continue;
    }
    if (stopping) dieBySignal(signal);
    stopping = true;
    onStop_(signal);
  }
}

void dieBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  // Only if the signal could not end the process (it cannot fail to).
  ::_exit(128 + signal);
}

std::string_view stoppingNotice(int signal) {
  switch (signal) {
    case SIGINT: return "vellum-scan: stopping; press Ctrl-C again to quit at once\n";
    case SIGTERM: return "vellum-scan: stopping on SIGTERM; a second SIGTERM quits at once\n";
    case SIGHUP: return "vellum-scan: stopping on SIGHUP; a second SIGHUP quits at once\n";
    default: return "vellum-scan: stopping\n";
  }
}

void writeWithoutWaiting(int descriptor, std::string_view text) {
  // A file never makes a write wait; a pipe or terminal that poll finds
  // ready takes a short notice (less than PIPE_BUF) whole without waiting.
  pollfd ready{descriptor, POLLOUT, 0};
  if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
  (void)!::write(descriptor, text.data(), text.size());
}

}  // namespace vellum
