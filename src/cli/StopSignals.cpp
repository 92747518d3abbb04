// SPDX-License-Identifier: MIT
#include "cli/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <string>

#include "base/FileDescriptor.h"

namespace vellum {
namespace {

// Sent by the destructor to wake the watcher; also blocked, so a stray one
// from outside changes nothing.
constexpr int kWake = SIGUSR1;

}  // namespace

StopSignals::StopSignals(std::function<void(int)> onStop) : onStop_(std::move(onStop)) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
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
    if (stopping) ::_exit(128 + signal);
    stopping = true;
    onStop_(signal);
  }
}

void writeWithoutWaiting(int descriptor, std::string_view text) {
  // Opening /proc/self/fd/N opens the pipe, terminal or file anew, with
  // flags of its own; O_NONBLOCK on `descriptor` itself would also change
  // it for the shell and every other process sharing it.
  const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
  const FileDescriptor fresh(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_APPEND));
  if (fresh.isOpen()) {
    (void)!::write(fresh.get(), text.data(), text.size());
    return;
  }
  // No /proc, or a socket that cannot be opened so: write only when there
  // is room now. A short notice fits once poll says there is room.
  pollfd ready{descriptor, POLLOUT, 0};
  if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0) {
    (void)!::write(descriptor, text.data(), text.size());
  }
}

}  // namespace vellum
