// SPDX-License-Identifier: MIT
// Replaces the program's src/model/detail/ScanThreadStart.cpp in the model's test
// programs (see ScanThreadSeam.h); the walk itself is the program's.
#include "model/ScanThreadSeam.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "model/detail/ScanThread.h"
#include "scanning/detail/FileAccess.h"

namespace vellum {
namespace {

// Never destroyed: a slow walk thread may still wait on the gate while the
// process exits.
struct Seam {
  std::mutex mutex;
  std::condition_variable gateOpened;
  bool gateOpen = false;
  int readsWaiting = 0;
  testing::ScanThreadSeam::Mode mode = testing::ScanThreadSeam::Mode::real;
  std::optional<detail::ScanPort> lastPort;
  std::weak_ptr<FileScanner> last;
};
Seam& seam = *new Seam;

// read(2) that first waits for the gate: a scan of a tiny tree then stays
// in its first file for as long as the test needs.
ssize_t gatedRead(int fd, void* buffer, std::size_t count) {
  {
    std::unique_lock lock(seam.mutex);
    ++seam.readsWaiting;
    seam.gateOpened.wait(lock, [] { return seam.gateOpen; });
    --seam.readsWaiting;
  }
  return ::read(fd, buffer, count);
}

}  // namespace

namespace testing {

void ScanThreadSeam::next(Mode next) {
  const std::lock_guard lock(seam.mutex);
  seam.mode = next;
  if (next == Mode::slow) seam.gateOpen = false;
}

detail::ScanPort ScanThreadSeam::lastPort() {
  const std::lock_guard lock(seam.mutex);
  if (!seam.lastPort) throw std::logic_error("no walk started yet");
  return *seam.lastPort;
}

std::weak_ptr<FileScanner> ScanThreadSeam::lastScanner() {
  const std::lock_guard lock(seam.mutex);
  return seam.last;
}

void ScanThreadSeam::openGate() {
  {
    const std::lock_guard lock(seam.mutex);
    seam.gateOpen = true;
  }
  seam.gateOpened.notify_all();
}

int ScanThreadSeam::readsWaiting() {
  const std::lock_guard lock(seam.mutex);
  return seam.readsWaiting;
}

}  // namespace testing

namespace detail {

std::shared_ptr<FileScanner> makeScanner(FileScanner::Options options) {
  const std::lock_guard lock(seam.mutex);
  auto scanner = seam.mode == testing::ScanThreadSeam::Mode::slow
                     ? std::make_shared<FileScanner>(std::move(options), detail::FileAccess(&gatedRead))
                     : std::make_shared<FileScanner>(std::move(options));
  seam.last = scanner;
  return scanner;
}

void startScanThread(std::shared_ptr<FileScanner> scanner, std::string root, ScanPort port) {
  testing::ScanThreadSeam::Mode now = testing::ScanThreadSeam::Mode::real;
  {
    const std::lock_guard lock(seam.mutex);
    now = std::exchange(seam.mode, testing::ScanThreadSeam::Mode::real);
    seam.lastPort = port;
  }
  if (now == testing::ScanThreadSeam::Mode::held) return;
  if (now == testing::ScanThreadSeam::Mode::failing) {
    throw std::system_error(EAGAIN, std::generic_category(), "cannot start the walk thread");
  }
  std::thread([scanner = std::move(scanner), root = std::move(root), port = std::move(port)] {
    runScan(*scanner, root, port);
  }).detach();
}

}  // namespace detail
}  // namespace vellum
