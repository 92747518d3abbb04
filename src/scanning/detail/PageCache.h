// SPDX-License-Identifier: MIT
// Keeping a scan from pushing other data out of the page cache.
//
// A scan reads every byte of a tree once and never again, yet each page it
// reads stays cached, and on a server a scan of a large tree evicts what the
// server's own programs keep in memory. POSIX_FADV_NOREUSE does not help
// with read(2) on every kernel in use, so the scan notes which pages of a
// file were cached before it read them, and drops the others once the
// matcher has passed them. A warm scan stays warm: pages that were already
// cached are left where they are.
//
//   if (PageCache::mayDrop(fd, status)) cache = PageCache::before(fd, status);
//   ... read and match [0, position) ...
//   if (cache) cache->release(fd, position);
//
// A small file is told more cheaply by its first read, made of cached pages
// only (RWF_NOWAIT): see withCachedHead().
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vellum::detail {

// Files smaller than this are not looked at page by page. Most files of a
// tree are small, and even one system call more for each costs a warm scan
// more than the read it precedes; their first read tells enough.
inline constexpr std::int64_t kLeastLookedAtFile = 64 * 1024;  // 64 KiB

// Which pages of one file were in the page cache before the scan read it.
// One object per file scan, on the worker that reads the file.
class PageCache {
 public:
  // Whether the pages of the file open as `fd`, of `status`, are to be
  // looked at and dropped: it is not smaller than kLeastLookedAtFile, and
  // the system tells the truth about its pages. mincore(2) reports
  // page-cache residency only for files the caller owns or could open for
  // writing (or with CAP_FOWNER); for others it says every page is cached,
  // and nothing is looked at or dropped.
  [[nodiscard]] static bool mayDrop(int fd, const struct stat& status);

  // Looks at the pages of the file open as `fd`, of `status`, for which
  // mayDrop() holds. To be called before the scan reads the file: a read,
  // even one that waits for nothing, may start read-ahead, whose pages
  // would then be taken for cached ones. Returns no value when nothing of
  // the file is to be dropped: every page is cached, or the system would
  // not say.
  [[nodiscard]] static std::optional<PageCache> before(int fd, const struct stat& status);

  // Whether before() costs a single system call for a file cached whole or
  // not at all, as it does from Linux 6.5 (cachestat). Before, it maps the
  // file and asks mincore(2), which costs a warm scan of many files
  // measurably more than the read it precedes.
  [[nodiscard]] static bool countsCheaply();

  // The pages of a file of `status` when a first read that takes cached
  // pages only (preadv2 with RWF_NOWAIT) got its first `length` bytes: those
  // were cached, and the rest is taken to be brought in by the scan, though
  // a page after the first one missing may have been cached too. That read
  // starts read-ahead of the pages it did not take, so no later look can
  // tell them from cached ones; on a disk fast enough that read-ahead may
  // even finish before the read returns, so that a cold file reads as
  // cached and keeps its pages (the safe side). Where a file holds only a
  // few pages (or a look costs a mapping), the few it may judge wrongly
  // cost less than a look at every file.
  [[nodiscard]] static PageCache withCachedHead(const struct stat& status, std::int64_t length);

  // Drops from the cache the pages of the file below `position` (a file
  // position) that were not cached when before() looked, and that an
  // earlier call did not drop already. Pages partly below `position` stay,
  // unless `position` is the end of the file. A hint: failures are ignored.
  void release(int fd, std::int64_t position);

  // The file positions [begin, end) of the runs of pages cached when
  // before() looked, page-aligned, in order. For tests.
  [[nodiscard]] const std::vector<std::pair<std::int64_t, std::int64_t>>& cachedRuns() const { return cached_; }

 private:
  PageCache(std::int64_t size, std::int64_t pageSize) : size_(size), pageSize_(pageSize) {}
  // Drops [begin, end) but for the cached runs.
  void drop(int fd, std::int64_t begin, std::int64_t end) const;

  std::int64_t size_;           // the file's size when opened; pages past it are never dropped
  std::int64_t pageSize_;
  std::int64_t released_ = 0;   // everything below this is dealt with
  std::vector<std::pair<std::int64_t, std::int64_t>> cached_;
};

}  // namespace vellum::detail
