// The scan of one file: read it in overlapping chunks through the matcher.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "matching/Matcher.h"

namespace vellum::detail {

// Bytes asked for by each read.
inline constexpr std::int64_t kChunk = 4 * 1024 * 1024;  // 4 MiB

// The read call of a file scan, with the signature of read(2). Production
// passes ::read; tests pass one that fails on purpose. One call per chunk,
// so the indirection costs nothing measurable.
using ReadFunction = ssize_t (*)(int fd, void* buffer, std::size_t count);

// Reads files for one matcher. Holds no mutable state: any number of threads
// may call scan() at once, each with its own buffer.
class FileScan {
 public:
  explicit FileScan(const Matcher& matcher, ReadFunction read = &::read, std::int64_t chunk = kChunk);

  // The least buffer size scan() accepts: overlap() + chunk bytes.
  [[nodiscard]] std::size_t bufferSize() const;

  // Opens `path` (without following a final symbolic link), reads it from
  // start to end in chunks and returns the first occurrence of each match.
  // Returns no value when the file is unreadable: the open failed, or a
  // read failed before anything was found. A read failure after a finding
  // returns the findings so far. A path that is no longer a regular file
  // (a folder, a named pipe, a device) returns an empty map, as does a file
  // holding nothing of interest. The file is closed on every path.
  // `buffer` is the caller's scratch space, at least bufferSize() bytes.
  // `onFirstChunk`, when given, sees the file's first chunk once it is read:
  // how a scan that looks inside archives recognises one without a read of
  // its own.
  [[nodiscard]] std::optional<MatchResults> scan(const std::string& path, std::span<std::uint8_t> buffer,
                                                 const std::function<void(ByteView)>& onFirstChunk = {}) const;

 private:
  const Matcher& matcher_;
  ReadFunction read_;
  std::size_t chunk_;
  std::size_t overlap_;
};

}  // namespace vellum::detail
