#include "cli/StopSignals.h"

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
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, kWake);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
  finished_.store(true);
  pthread_kill(watcher_.native_handle(), kWake);
  watcher_.join();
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

}  // namespace vellum
