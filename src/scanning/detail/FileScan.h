// SPDX-License-Identifier: MIT
// The scan of one file: read it in overlapping chunks through the matcher.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "matching/BlockSearch.h"
#include "matching/Matcher.h"
#include "scanning/detail/FileAccess.h"
#include "scanning/detail/PageCache.h"

namespace vellum::detail {

// Bytes asked for by each read.
inline constexpr std::int64_t kChunk = 4 * 1024 * 1024;  // 4 MiB

// The bytes at the start of a file that were read before its scan began,
// into memory of the reader's (see HeadReader.h): the first read of the
// scan, which then goes on from where they end.
struct FileHead {
  std::span<const std::uint8_t> bytes;  // from file position 0
};

// How a scan opens a file: read-only, without waiting on a pipe or taking a
// terminal that replaced the file since the walk saw it.
inline constexpr int kScanOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Whether a symbolic link in the place of the file is followed: only for
// the root of a scan, which the user named.
enum class FinalLink { refuse, follow };

// What a file scan does to the page cache: drop the pages it brought in
// once they are matched, or keep every page it read.
enum class CachePolicy { leaveAsFound, keep };

// Opens `path` (its bytes, of any length) for a file scan: read-only,
// without waiting on a pipe or taking a terminal, and refusing a final
// symbolic link unless `link` says otherwise. The descriptor, or -1 with
// errno set.
[[nodiscard]] int openScanned(std::string_view path, FinalLink link);

// Reads files for one matcher. Holds no mutable state: any number of threads
// may call scan() at once, each with its own buffer.
class FileScan {
 public:
  // Files are read through `access.read`. `stop`, when given, is looked
  // at after every chunk: once it is set, a scan ends there with what it
  // has found so far. It must outlive this.
  explicit FileScan(const Matcher& matcher, FileAccess access = {}, std::int64_t chunk = kChunk,
                    const std::atomic<bool>* stop = nullptr, CachePolicy cache = CachePolicy::leaveAsFound);

  // The least buffer size scan() accepts: overlap() + chunk bytes.
  [[nodiscard]] std::size_t bufferSize() const;

  // The way into the files it was made with.
  [[nodiscard]] const FileAccess& access() const { return access_; }

  // To be called with a listed file's path just before the file is opened
  // for a scan: calls the FileAccess's beforeOpen, if it has one.
  void beforeOpen(const std::string& path) const;

  // Opens `path` (its bytes as the file system has them, of any length),
  // reads it from start to end in chunks and returns the first occurrence
  // of each match. Returns no value when the file is unreadable: the open
  // failed, or a read failed before anything was found; `error`, when
  // given, then receives the errno of the failure. A read failure after a
  // finding returns the findings so far, as does a stop. A path that is no
  // longer a regular file (a folder, a named pipe, a device) returns an
  // empty map, as does a file holding nothing of interest. The holes of a
  // sparse file are not read, which changes no result: a hole reads as
  // zeros, and the zeros at its edges are searched as if read. The file is
  // closed on every path. `buffer` is the caller's scratch space, at least
  // bufferSize() bytes. `onFirstChunk`, when given, sees the file's first
  // chunk once it is read: how a scan that looks inside archives
  // recognises one without a read of its own; it returns whether the file
  // is to be read again at once. The pages of the file that were not
  // cached before the scan read them are dropped from the cache once
  // matched, and those that were are left (see PageCache.h); a file to be
  // read again keeps them all, for that read, as does every file under
  // CachePolicy::keep.
  [[nodiscard]] std::optional<MatchResults> scan(std::string_view path, std::span<std::uint8_t> buffer,
                                                 FinalLink link = FinalLink::refuse, int* error = nullptr,
                                                 const std::function<bool(ByteView)>& onFirstChunk = {}) const;

  // What a scan decides and asks of the system before a file's first read:
  // how the file is to be read, and which of its pages were cached.
  struct Start {
    struct stat status {};
    bool sparse = false;                // read by its extents, holes passed over
    bool probe = false;                 // the first read is of cached pages only
    bool probeTellsPages = false;       // and what it gets tells which pages to drop
    std::optional<PageCache> cache;     // the pages to drop once matched
    // Once a probe was read: whether it got every byte it asked for, that
    // is whether the file's first chunk was cached.
    std::optional<bool> headWasCached;

    // The probe, if one was asked for, is done: the first read took only
    // cached pages and got `count` bytes of them, so the rest of the file
    // was not cached (see PageCache::withCachedHead).
    void cachedHeadWas(std::int64_t count);
  };

  // Looks at the file open on `fd`, of `status`, before its first read,
  // and gives the system its read-ahead hints: the first half of scan().
  // A stream is taken for a regular file of unknown length. With
  // `askCached`, the first read of a file that can be probed is one, so
  // that Start::headWasCached tells afterwards whether it was cached; it
  // costs a cached file nothing, and a file that was not one read more.
  [[nodiscard]] Start begin(int fd, const struct stat& status, bool stream, bool askCached = false) const;

  // The second half: reads and matches the file begun with `start`, the
  // first `head` bytes from the reader's memory when given, the rest with
  // the read function from there on. A head as long as the file was when
  // opened is the whole file: nothing more is read. `start` is left as
  // the read found it (headWasCached).
  // `watch`, when given, sees every byte searched, as BlockSearch::watch()
  // hands them on.
  [[nodiscard]] std::optional<MatchResults> scan(int fd, std::span<std::uint8_t> buffer, Start& start,
                                                 const FileHead* head, int* error,
                                                 const std::function<bool(ByteView)>& onFirstChunk,
                                                 const BlockSearch::Watch& watch = {}) const;

  // The same for a file already open on `fd` (openScanned), read from its
  // current offset; the caller keeps the descriptor and closes it, so that
  // an archive is unpacked from the very file that was searched. With
  // `stream`, a pipe or a device is read too, chunk by chunk to its end.
  [[nodiscard]] std::optional<MatchResults> scan(int fd, std::span<std::uint8_t> buffer, int* error = nullptr,
                                                 const std::function<bool(ByteView)>& onFirstChunk = {},
                                                 bool stream = false) const;

 private:
  const Matcher& matcher_;
  FileAccess access_;
  std::size_t chunk_;
  std::size_t overlap_;
  const std::atomic<bool>* stop_;
  CachePolicy cachePolicy_;
};

}  // namespace vellum::detail
