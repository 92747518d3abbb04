// SPDX-License-Identifier: MIT
#include "scanning/detail/FolderPrefetch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <utility>

#include "scanning/detail/OpenBeneath.h"
#include "scanning/detail/ScanPriority.h"
#include "scanning/detail/Walk.h"

namespace vellum::detail {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

FolderPrefetch::FolderPrefetch(int rootFolder, std::string root, const Walk& walk, const std::atomic<bool>& stop,
                               Options options)
    : rootFolder_(rootFolder), root_(std::move(root)), walk_(walk), stop_(stop), options_(std::move(options)) {
  struct stat status {};
  if (::fstat(rootFolder_, &status) != 0 || !S_ISDIR(status.st_mode)) return;
  device_ = status.st_dev;
  toList_.emplace_back();  // the root itself
}

void FolderPrefetch::startThreads() {
  // Only once a tree is found cold: a cached one never pays for them.
  try {
    for (int index = 0; index < options_.threads; ++index) threads_.emplace_back([this] { run(); });
  } catch (const std::system_error&) {  // fewer threads, or none: only slower
  }
}

FolderPrefetch::~FolderPrefetch() {
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void FolderPrefetch::walkEntered(bool uncached) {
  bool wakeAll = false;
  bool wakeOne = false;
  bool start = false;
  {
    const std::lock_guard guard(lock_);
    ++entered_;
    wakeAll = uncached && !uncached_;
    uncached_ = uncached;
    wakeOne = waiting_ > 0 && mayList();
    start = wakeAll && !started_ && !toList_.empty();
  }
  // Started here, on the walk's thread, which alone touches threads_ until
  // the destructor joins them; they look for work as they start.
  if (start) {
    started_ = true;
    startThreads();
    return;
  }
  // Each folder entered makes room for one more listing; a tree found cold
  // lets every thread go.
  if (wakeAll) {
    wake_.notify_all();
  } else if (wakeOne) {
    wake_.notify_one();
  }
}

bool FolderPrefetch::mayList() const {
  return uncached_ && !toList_.empty() && listed_ < entered_ + options_.lead &&
         !stop_.load(std::memory_order_relaxed);
}

void FolderPrefetch::run() {
  if (options_.idle) lowerThisThread();
  std::unique_lock guard(lock_);
  for (;;) {
    ++waiting_;
    wake_.wait(guard, [&] { return stopping_ || mayList(); });
    --waiting_;
    if (stopping_) return;
    // The folder found last: the walk goes depth first, and so, roughly,
    // do the threads, a little ahead of it.
    const std::string relative = std::move(toList_.back());
    toList_.pop_back();
    ++listed_;
    guard.unlock();
    std::vector<std::string> folders = list(relative);
    guard.lock();
    // The first found is listed first, as the walk enters it first.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) toList_.push_back(std::move(*folder));
    if (folders.size() > 1 && waiting_ > 0) wake_.notify_all();
  }
}

std::vector<std::string> FolderPrefetch::list(const std::string& relative) const {
  // Opened below the root without following any link, as the walk opens
  // what it scans; and looked into only on the root's own file system.
  const int fd = relative.empty() ? ::openat(rootFolder_, ".", kFolderFlags)
                                  : openBeneath(rootFolder_, relative, kFolderFlags);
  if (fd < 0) return {};
  struct stat status {};
  DIR* const folder = ::fstat(fd, &status) == 0 && status.st_dev == device_ ? ::fdopendir(fd) : nullptr;
  if (folder == nullptr) {
    ::close(fd);
    return {};
  }
  const std::string path = relative.empty() ? root_ : Walk::pathOf(root_, relative.c_str());
  std::vector<std::string> folders;
  while (const dirent* const found = ::readdir(folder)) {
    if (stop_.load(std::memory_order_relaxed)) break;
    const char* const name = found->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (Walk::isNeverExamined(found->d_type) || walk_.passesOver(Walk::pathOf(path, name), name)) continue;
    // The look the walk will take, brought forward.
    struct stat entry {};
    if (::fstatat(fd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(entry.st_mode)) continue;
    folders.push_back(relative.empty() ? std::string(name) : Walk::pathOf(relative, name));
  }
  ::closedir(folder);
  if (options_.onListed) options_.onListed(path);
  return folders;
}

}  // namespace vellum::detail
