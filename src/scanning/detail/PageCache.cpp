// SPDX-License-Identifier: MIT
#include "scanning/detail/PageCache.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>

namespace vellum::detail {
namespace {

// Whether this process may be told of any file's pages: it holds
// CAP_FOWNER, as root does. Asked once; capabilities do not come back.
bool mayLookAtEveryFile() {
  static const bool answer = [] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    if (::syscall(SYS_capget, &header, data.data()) != 0) return ::geteuid() == 0;
    return (data[CAP_FOWNER / 32].effective & (1U << (CAP_FOWNER % 32))) != 0;
  }();
  return answer;
}

// cachestat(2), from Linux 6.5: how many pages of a range of a file are
// cached, in one call that maps nothing and starts no I/O. The C library
// and the kernel headers of older systems lack it; its number is one on
// every architecture.
constexpr long kCachestat = 451;
struct CachestatRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // 0: to the end of the file
};
struct Cachestat {
  std::uint64_t cached = 0;
  std::uint64_t dirty = 0;
  std::uint64_t writeback = 0;
  std::uint64_t evicted = 0;
  std::uint64_t recentlyEvicted = 0;
};

// Whether cachestat(2) answers. Cleared once it is found missing, or
// refused, as a sandbox refuses a call it does not know: then it refuses
// every call alike. Other failures (a file system without a page cache of
// its own) are the file's.
std::atomic<bool> counts{true};

// The number of pages of the file open as `fd` in the cache, or no value
// if cachestat(2) would not say.
std::optional<std::int64_t> cachedPages(int fd) {
  if (!counts.load(std::memory_order_relaxed)) return std::nullopt;
  CachestatRange range;
  Cachestat stat;
  if (::syscall(kCachestat, fd, &range, &stat, 0) != 0) {
    if (errno == ENOSYS || errno == EPERM) counts.store(false, std::memory_order_relaxed);
    return std::nullopt;
  }
  return static_cast<std::int64_t>(stat.cached);
}

// The largest page the page cache keeps a file in (a "large folio"): 2 MiB,
// a huge page, where a file system uses them (ext4 and XFS do).
constexpr std::int64_t kLargestPage = 2 * 1024 * 1024;

std::int64_t pageSize() {
  static const std::int64_t size = ::sysconf(_SC_PAGESIZE);
  return size;
}

// Whether mincore(2) tells the truth about the pages of this file: the
// kernel answers for files the caller owns or could write, and for others
// pretends, which must not lead us to drop another program's pages.
bool residencyIsTold(int fd, const struct stat& status) {
  if (mayLookAtEveryFile() || status.st_uid == ::geteuid()) return true;
  return ::faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0;
}

}  // namespace

bool PageCache::countsCheaply() { return counts.load(std::memory_order_relaxed); }

bool PageCache::mayDrop(int fd, const struct stat& status) {
  return status.st_size >= kLeastLookedAtFile && residencyIsTold(fd, status);
}

std::optional<PageCache> PageCache::before(int fd, const struct stat& status) {
  if (status.st_size <= 0 || pageSize() <= 0) return std::nullopt;
  const std::int64_t pages = (status.st_size + pageSize() - 1) / pageSize();
  // Most files of a warm scan are cached whole, and of a cold one not at
  // all: both are told by a count, without a mapping. Only a file partly
  // cached needs to be looked at page by page.
  if (const std::optional<std::int64_t> cached = cachedPages(fd)) {
    if (*cached >= pages) return std::nullopt;
    if (*cached == 0) return PageCache(status.st_size, pageSize());
  }

  const auto length = static_cast<std::size_t>(status.st_size);
  // A mapping that is never touched: only its page-cache view is asked for.
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return std::nullopt;

  PageCache cache(status.st_size, pageSize());
  // Asked a window at a time, into a vector on the stack; the answer is
  // kept as runs, so that a file wholly cached or wholly not takes no room.
  constexpr std::size_t kWindowPages = 1024;
  std::array<unsigned char, kWindowPages> vector{};
  bool told = true;
  for (std::int64_t first = 0; first < pages && told; first += kWindowPages) {
    const std::int64_t count = std::min<std::int64_t>(kWindowPages, pages - first);
    auto* at = static_cast<unsigned char*>(map) + first * pageSize();
    if (::mincore(at, static_cast<std::size_t>(count * pageSize()), vector.data()) != 0) {
      told = false;
      break;
    }
    for (std::int64_t page = 0; page < count; ++page) {
      if ((vector[static_cast<std::size_t>(page)] & 1) == 0) continue;
      const std::int64_t begin = (first + page) * pageSize();
      if (!cache.cached_.empty() && cache.cached_.back().second == begin) {
        cache.cached_.back().second += pageSize();
      } else {
        cache.cached_.emplace_back(begin, begin + pageSize());
      }
    }
  }
  ::munmap(map, length);
  if (!told) return std::nullopt;
  return cache;
}

PageCache PageCache::withCachedHead(const struct stat& status, std::int64_t length) {
  PageCache cache(status.st_size, pageSize());
  const std::int64_t cachedEnd = length / pageSize() * pageSize();
  if (cachedEnd > 0) cache.cached_.emplace_back(0, cachedEnd);
  return cache;
}

void PageCache::release(int fd, std::int64_t position) {
  std::int64_t end = std::min(position, size_);
  // A page is dropped only once the matcher is past all of it, but the last
  // page of the file once the end is reached.
  end = end >= size_ ? (size_ + pageSize_ - 1) / pageSize_ * pageSize_ : end / pageSize_ * pageSize_;
  if (end <= released_) return;
  // The cache may hold a file in pages of up to kLargestPage, and drops one
  // only when asked for all of it: a large page that the last call cut at
  // its end is asked for again, whole, with the rest, or it would stay.
  drop(fd, released_ / kLargestPage * kLargestPage, end);
  released_ = end;
}

void PageCache::drop(int fd, std::int64_t begin, std::int64_t end) const {
  for (const auto& [cachedBegin, cachedEnd] : cached_) {
    if (cachedEnd <= begin) continue;
    if (cachedBegin >= end) break;
    if (cachedBegin > begin) (void)::posix_fadvise(fd, begin, cachedBegin - begin, POSIX_FADV_DONTNEED);
    begin = cachedEnd;
  }
  if (begin < end) (void)::posix_fadvise(fd, begin, end - begin, POSIX_FADV_DONTNEED);
}

}  // namespace vellum::detail
