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
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "base/FileDescriptor.h"
#include "matching/BlockSearch.h"
#include "scanning/detail/FileAccess.h"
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

// How one step of a file's reading left it.
enum class Step {
  more,    // read on
  end,     // the file ended, or the scan was stopped: what was found stands
  failed,  // a read failed
};

// One file's reading, chunk by chunk into one search: the position of the
// next read, and the pages to drop behind it (Start::cache).
class Reading {
 public:
  Reading(const Matcher& matcher, ReadFunction read, std::size_t chunk, const std::atomic<bool>* stop, int fd,
          std::span<std::uint8_t> buffer, FileScan::Start& start)
      : read_(read), chunk_(chunk), stop_(stop), fd_(fd), start_(start), search_(matcher, buffer) {}

  [[nodiscard]] std::int64_t position() const { return position_; }

  // Hands every byte searched on to `watch` as well (BlockSearch::watch()).
  void watch(const BlockSearch::Watch& watch) { search_.watch(watch); }

  // The first read, done already by the reader: matched where it lies, its
  // last overlap() bytes carried into the buffer as any chunk's are.
  [[nodiscard]] Step head(ByteView bytes, const std::function<bool(ByteView)>& onFirstChunk) {
    if (onFirstChunk && onFirstChunk(bytes)) start_.cache.reset();
    search_.feedFirst(bytes);
    position_ = static_cast<std::int64_t>(bytes.size());
    if (stopped()) return Step::end;
    release(position_);
    // The rest, if the file had more when opened, from where the head
    // ends: the head was read at its offset, not the descriptor's.
    if (position_ >= start_.status.st_size) return Step::end;
    return ::lseek(fd_, position_, SEEK_SET) < 0 ? Step::failed : Step::more;
  }

  // A hole of a sparse file, passed over without a read.
  [[nodiscard]] Step hole(const Extent& extent) {
    search_.skipHole(extent.length);
    position_ = extent.position + extent.length;
    return stopped() ? Step::end : Step::more;
  }

  // Reads the data of `extent`, at most a chunk, and searches it.
  [[nodiscard]] Step data(const Extent& extent, const std::function<bool(ByteView)>& onFirstChunk) {
    const auto wanted = static_cast<std::size_t>(extent.length);
    const std::span<std::uint8_t> room = search_.room().first(wanted);
    const ssize_t count = readInto(room);
    if (count == 0) {
      release(position_);
      return Step::end;
    }
    if (count < 0) return Step::failed;

    if (position_ == 0 && onFirstChunk && onFirstChunk(ByteView(room.data(), static_cast<std::size_t>(count)))) {
      start_.cache.reset();  // read again at once: dropped pages would be read from the disk twice
    }
    position_ += count;
    const off_t size = start_.status.st_size;
    // A read short of what it asked for, at the size the file had when
    // opened, is its end: the read of nothing that would say so costs a
    // system call per file, and most files are one read. A stream has no
    // size (0 here), and reads on to its end.
    const bool ended = static_cast<std::size_t>(count) < wanted && size > 0 && position_ >= size;
    // While this chunk is matched, have the system fetch the next one, so
    // that on a cold cache the disk works while the CPU does. The kernel's
    // own read-ahead is far smaller than a chunk. A hint only, and never
    // asked for past the end the file had when opened.
    if (position_ < size) (void)::posix_fadvise(fd_, position_, static_cast<off_t>(chunk_), POSIX_FADV_WILLNEED);
    search_.feed(static_cast<std::size_t>(count));
    if (stopped()) return Step::end;
    // The matcher is past these pages: all but the carry, which is in the
    // buffer.
    release(position_);
    return ended ? Step::end : Step::more;
  }

  // What the reading found once it ended at `step`. A failure after a
  // finding keeps the findings; before one, the file is unreadable, and
  // `error`, when given, receives errno.
  [[nodiscard]] std::optional<MatchResults> outcome(Step step, int* error) {
    if (step == Step::failed && search_.results().empty()) {
      if (error != nullptr) *error = errno;
      return std::nullopt;
    }
    return std::move(search_.results());
  }

 private:
  // The next read into `room`: the probe of cached pages first, when the
  // start asks for one, then the read function, again after a signal.
  [[nodiscard]] ssize_t readInto(std::span<std::uint8_t> room) {
    ssize_t count = -1;
    if (start_.probe) count = readCachedHead(fd_, room, start_);
    while (count <= 0) {
      count = read_(fd_, room.data(), room.size());
      if (count >= 0 || errno != EINTR) break;
    }
    return count;
  }

  // Drops the pages this scan brought into the cache, below `end`.
  void release(std::int64_t end) {
    if (start_.cache) start_.cache->release(fd_, end);
  }

  // A stop ends the file here; what was read counts, with its findings.
  // The chunk read ahead that will not be read goes from the cache too.
  [[nodiscard]] bool stopped() {
    if (stop_ == nullptr || !stop_->load(std::memory_order_relaxed)) return false;
    release(position_ + static_cast<std::int64_t>(chunk_));
    return true;
  }

  const ReadFunction read_;
  const std::size_t chunk_;
  const std::atomic<bool>* const stop_;
  const int fd_;
  FileScan::Start& start_;
  BlockSearch search_;
  std::int64_t position_ = 0;  // file position of the next read
};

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
  if (!S_ISREG(start.status.st_mode)) return MatchResults{};
  Reading reading(matcher_, access_.read, chunk_, stop_, fd, buffer, start);
  if (watch) reading.watch(watch);
  Step step = Step::more;
  if (head != nullptr && !head->bytes.empty()) {
    step = reading.head(ByteView(head->bytes.data(), head->bytes.size()), onFirstChunk);
  }
  FileExtents extents(fd, start.sparse, chunk_);
  while (step == Step::more) {
    const Extent extent = extents.at(reading.position());
    switch (extent.kind) {
      case Extent::Kind::end: step = Step::end; break;
      case Extent::Kind::failed: step = Step::failed; break;
      case Extent::Kind::hole: step = reading.hole(extent); break;
      case Extent::Kind::data: step = reading.data(extent, onFirstChunk); break;
    }
  }
  return reading.outcome(step, error);
}

}  // namespace vellum::detail
