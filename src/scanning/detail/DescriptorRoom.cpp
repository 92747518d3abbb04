// SPDX-License-Identifier: MIT
#include "scanning/detail/DescriptorRoom.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

namespace vellum::detail {
namespace {

// The descriptors open in this process now, counted in /proc/self/fd (its
// own listing's descriptor left out); none counted where it cannot be read.
int openDescriptors() {
  DIR* const folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(folder);
  return std::max(count - 1, 0);
}

}  // namespace

int freeDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return INT_MAX;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(INT_MAX)) return INT_MAX;
  return std::max(static_cast<int>(limit.rlim_cur) - openDescriptors(), 0);
}

DescriptorShare shareDescriptors(int free, int workers, unsigned filesAhead, int prefetchThreads, bool archives) {
  DescriptorShare share;
  const int each = archives ? kArchiveWorkerDescriptors : kWorkerDescriptors;
  share.heldFolders = std::clamp(static_cast<std::size_t>(std::max(free, 0) / 4), kLeastHeldFolders, kHeldFolders);
  int left = std::max(free - kWalkDescriptors - static_cast<int>(share.heldFolders), 0);
  share.workers = std::clamp(left / each, 1, std::max(workers, 1));
  share.workersFit = share.workers >= workers;
  left = std::max(left - share.workers * each, 0);
  const unsigned ahead = std::min(filesAhead, static_cast<unsigned>(left));
  share.filesAhead = ahead >= kLeastFilesAhead ? ahead : 0;
  left -= static_cast<int>(share.filesAhead);
  share.prefetchThreads = share.filesAhead > 0 ? std::clamp(left, 0, std::max(prefetchThreads, 0)) : 0;
  return share;
}

bool isOutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

int openWithRoom(const std::function<int()>& open, const std::atomic<bool>* stop) {
  int fd = open();
  std::chrono::milliseconds pause(1);
  std::chrono::milliseconds waited(0);
  while (fd < 0 && isOutOfDescriptors(errno) && waited.count() < kMostDescriptorWaitMs &&
         (stop == nullptr || !stop->load(std::memory_order_relaxed))) {
    const int error = errno;
    std::this_thread::sleep_for(pause);
    waited += pause;
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
    errno = error;
    fd = open();
  }
  return fd;
}

}  // namespace vellum::detail
