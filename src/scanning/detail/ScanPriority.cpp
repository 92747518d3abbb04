// SPDX-License-Identifier: MIT
#include "scanning/detail/ScanPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace vellum::detail {
namespace {

// From the kernel's I/O priority interface; the values are its ABI.
constexpr int kIoprioWhoProcess = 1;  // with a thread id, one thread
constexpr int kIoClassShift = 13;
constexpr int ioPriority(int ioClass, int level) { return (ioClass << kIoClassShift) | level; }

constexpr int kLowestNice = 19;

bool setIo(pid_t tid, int io) { return ::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, io) == 0; }

pid_t thisThread() { return static_cast<pid_t>(::gettid()); }

}  // namespace

std::optional<ThreadPriority> priorityOf(pid_t tid) {
  const long io = ::syscall(SYS_ioprio_get, kIoprioWhoProcess, tid);
  if (io < 0) return std::nullopt;
  // -1 is a niceness as well as the failure value: errno tells them apart.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (nice == -1 && errno != 0) return std::nullopt;
  return ThreadPriority{static_cast<int>(io), nice};
}

void lowerThisThread() {
  const pid_t tid = thisThread();
  (void)setIo(tid, ioPriority(kIoClassIdle, 0));
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kLowestNice);
}

LowPriorityScope::LowPriorityScope(bool lower) {
  if (!lower) return;
  before_ = priorityOf(thisThread());
  lowerThisThread();
}

LowPriorityScope::~LowPriorityScope() {
  if (!before_) return;
  const pid_t tid = thisThread();
  (void)setIo(tid, before_->io);
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), before_->nice);
}

}  // namespace vellum::detail
