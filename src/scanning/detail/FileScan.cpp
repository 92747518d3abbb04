// SPDX-License-Identifier: MIT
// One file's bytes through the matcher: how it is opened, the read-ahead
// and cache hints given before its first read, and the reads themselves,
// chunk by chunk into one BlockSearch, holes passed over and the pages it
// brought into the cache dropped once matched.
#include "scanning/detail/FileScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/FileDescriptor.h"
#include "matching/BlockSearch.h"
#include "scanning/detail/FileExtents.h"
#include "scanning/detail/OpenPath.h"
#include "scanning/detail/PageCache.h"

namespace vellum::detail {
namespace {

// The first read of a file whose Start asks for a probe: reads into `into`
// what is cached of its first bytes, without waiting for the disk, and
// notes in `start` which pages were cached. Returns what preadv2 returned,
// but 0 for nothing cached (EAGAIN): fewer bytes, or none, mean a read
// must follow. Any other failure (a file system without the flag) tells
// nothing.
ssize_t readCachedHead(int fd, std::span<std::uint8_t> into, FileScan::Start& start) {
  iovec vector{into.data(), into.size()};
  const ssize_t count = ::preadv2(fd, &vector, 1, -1, RWF_NOWAIT);
  if (count >= 0) {
    // Short of what was asked for only where the file ends first.
    const auto expected = std::min<std::int64_t>(static_cast<std::int64_t>(into.size()), start.status.st_size);
    start.headWasCached = count >= expected;
    start.cachedHeadWas(count);
  } else if (errno == EAGAIN) {
    start.headWasCached = false;
    start.cachedHeadWas(0);
    return 0;
  }
  start.probe = false;
  return count;
}

}  // namespace

int openScanned(std::string_view path, FinalLink link) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that replaced
  // the file since the walk saw it, and O_NOCTTY a terminal from becoming
  // the process's; O_NOFOLLOW refuses a symbolic link that did the same.
  return openPath(path, kScanOpenFlags | (link == FinalLink::refuse ? O_NOFOLLOW : 0));
}

FileScan::FileScan(const Matcher& matcher, FileAccess access, std::int64_t chunk, const std::atomic<bool>* stop,
                   CachePolicy cache)
    : matcher_(matcher),
      access_(std::move(access)),
      chunk_(static_cast<std::size_t>(chunk)),
      overlap_(static_cast<std::size_t>(matcher.overlap())),
      stop_(stop),
      cachePolicy_(cache) {}

std::size_t FileScan::bufferSize() const { return overlap_ + chunk_; }

void FileScan::beforeOpen(const std::string& path) const {
  if (access_.beforeOpen) access_.beforeOpen(path);
}

std::optional<MatchResults> FileScan::scan(std::string_view path, std::span<std::uint8_t> buffer, FinalLink link,
                                           int* error, const std::function<bool(ByteView)>& onFirstChunk) const {
  const FileDescriptor file(openScanned(path, link));
  if (!file.isOpen()) {
    if (error != nullptr) *error = errno;
    return std::nullopt;
  }
  return scan(file.get(), buffer, error, onFirstChunk);
}

void FileScan::Start::cachedHeadWas(std::int64_t count) {
  if (probe && probeTellsPages && count < status.st_size) cache = PageCache::withCachedHead(status, count);
  probe = false;
  probeTellsPages = false;
}

FileScan::Start FileScan::begin(int fd, const struct stat& status, bool stream, bool askCached) const {
  Start start;
  start.status = status;
  // A stream has no size, holes or pages of its own to keep: read as one
  // file of unknown length, none of the hints below apply.
  if (stream && !S_ISREG(status.st_mode)) {
    start.status = {};
    start.status.st_mode = S_IFREG;
    return start;
  }
  if (!S_ISREG(status.st_mode)) return start;

  // Every file is read once, front to back: ask for read-ahead and for its
  // pages not to push other data out of the cache. Both are hints only, and
  // only worth their system calls for a file of more than one chunk: a
  // smaller one is read whole by the first read, and most files are small.
  if (status.st_size > static_cast<off_t>(chunk_)) {
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
  }
  // Fewer blocks than its size needs: the file has holes, which are asked
  // for by SEEK_DATA and SEEK_HOLE rather than read as zeros.
  start.sparse = static_cast<std::int64_t>(status.st_blocks) * 512 < static_cast<std::int64_t>(status.st_size);

  // Which of its pages were cached before this scan read them, asked
  // before the first read and the read-ahead asked for below bring any in.
  // A file too small to be looked at, or of one chunk where looking costs
  // a mapping (kernels before 6.5), is first read only as far as it is
  // cached, which costs no system call of its own (see
  // PageCache::withCachedHead); a sparse one is not, as its first read may
  // start past a hole. A test's read function sees every read, so it goes
  // without. A scan that keeps the cache asks nothing.
  const bool small = status.st_size < kLeastLookedAtFile;
  const bool leaveAsFound = cachePolicy_ == CachePolicy::leaveAsFound;
  const bool mayProbe = access_.read == &::read && status.st_size > 0 && !start.sparse;
  if (leaveAsFound && mayProbe &&
      (small || (status.st_size <= static_cast<off_t>(chunk_) && !PageCache::countsCheaply()))) {
    start.probe = start.probeTellsPages = true;
  } else if (leaveAsFound && !small && PageCache::mayDrop(fd, status)) {
    start.cache = PageCache::before(fd, status);
  }
  // Asked whether the file was cached, as the reader that stands back on
  // a cached tree asks, whatever becomes of its pages.
  if (askCached && mayProbe) start.probe = true;
  return start;
}

std::optional<MatchResults> FileScan::scan(int fd, std::span<std::uint8_t> buffer, int* error,
                                           const std::function<bool(ByteView)>& onFirstChunk, bool stream) const {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return MatchResults{};
  Start start = begin(fd, status, stream);
  return scan(fd, buffer, start, nullptr, error, onFirstChunk);
}

std::optional<MatchResults> FileScan::scan(int fd, std::span<std::uint8_t> buffer, Start& start, const FileHead* head,
                                           int* error, const std::function<bool(ByteView)>& onFirstChunk,
                                           const BlockSearch::Watch& watch) const {
  // A buffer too small would let the reads below run past its end.
  if (buffer.size() < bufferSize()) std::abort();
  const auto fail = [&]() -> std::optional<MatchResults> {
    if (error != nullptr) *error = errno;
    return std::nullopt;
  };
  const struct stat& status = start.status;
  if (!S_ISREG(status.st_mode)) return MatchResults{};
  std::optional<PageCache>& cache = start.cache;
  bool probe = start.probe;
  // Drops the pages this scan brought into the cache, below `end`.
  const auto release = [&](std::int64_t end) {
    if (cache) cache->release(fd, end);
  };

  BlockSearch search(matcher_, buffer);
  if (watch) search.watch(watch);
  std::int64_t position = 0;  // file position of the next read
  // What was found, once the file ends or the scan stops.
  const auto found = [&]() -> std::optional<MatchResults> { return std::move(search.results()); };

  // A failure after a finding keeps the findings; before one, the file is
  // unreadable.
  const auto failed = [&]() -> std::optional<MatchResults> {
    if (search.results().empty()) return fail();
    return found();
  };
  // A stop ends the file here; what was read counts, with its findings.
  // The chunk read ahead that will not be read goes from the cache too.
  const auto stopped = [&] {
    if (stop_ == nullptr || !stop_->load(std::memory_order_relaxed)) return false;
    release(position + static_cast<std::int64_t>(chunk_));
    return true;
  };

  if (head != nullptr && !head->bytes.empty()) {
    // The first read, done already: matched where it lies, its last
    // overlap() bytes carried into the buffer as any chunk's are.
    const ByteView bytes(head->bytes.data(), head->bytes.size());
    if (onFirstChunk && onFirstChunk(bytes)) cache.reset();
    search.feedFirst(bytes);
    position = static_cast<std::int64_t>(bytes.size());
    if (stopped()) return found();
    release(position);
    // The rest, if the file had more when opened, from where the head
    // ends: the head was read at its offset, not the descriptor's.
    if (position >= status.st_size) return found();
    if (::lseek(fd, position, SEEK_SET) < 0) return failed();
  }

  FileExtents extents(fd, start.sparse, chunk_);
  for (;;) {
    const Extent extent = extents.at(position);
    if (extent.kind == Extent::Kind::end) return found();
    if (extent.kind == Extent::Kind::failed) return failed();
    if (extent.kind == Extent::Kind::hole) {
      search.skipHole(extent.length);
      position = extent.position + extent.length;
      if (stopped()) return found();
      continue;
    }

    const auto wanted = static_cast<std::size_t>(extent.length);
    const std::span<std::uint8_t> room = search.room().first(wanted);
    ssize_t count = -1;
    if (probe) {
      probe = false;
      count = readCachedHead(fd, room, start);
    }
    while (count <= 0) {
      count = access_.read(fd, room.data(), wanted);
      if (count >= 0 || errno != EINTR) break;
    }
    if (count == 0) {
      release(position);
      return found();
    }
    if (count < 0) return failed();

    if (position == 0 && onFirstChunk && onFirstChunk(ByteView(room.data(), static_cast<std::size_t>(count)))) {
      cache.reset();  // read again at once: dropped pages would be read from the disk twice
    }
    position += count;
    // A read short of what it asked for, at the size the file had when
    // opened, is its end: the read of nothing that would say so costs a
    // system call per file, and most files are one read. A stream has no
    // size (0 here), and reads on to its end.
    const bool ended =
        static_cast<std::size_t>(count) < wanted && status.st_size > 0 && position >= status.st_size;
    // While this chunk is matched, have the system fetch the next one, so
    // that on a cold cache the disk works while the CPU does. The kernel's
    // own read-ahead is far smaller than a chunk. A hint only, and never
    // asked for past the end the file had when opened.
    if (position < status.st_size) (void)::posix_fadvise(fd, position, static_cast<off_t>(chunk_), POSIX_FADV_WILLNEED);
    search.feed(static_cast<std::size_t>(count));
    if (stopped()) return found();
    // The matcher is past these pages: all but the carry, which is in the
    // buffer.
    release(position);
    if (ended) return found();
  }
}

}  // namespace vellum::detail
