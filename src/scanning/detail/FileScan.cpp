#include "scanning/detail/FileScan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/FileDescriptor.h"

namespace vellum::detail {
FileScan::FileScan(const Matcher& matcher, ReadFunction read, std::int64_t chunk)
    : matcher_(matcher),
      read_(read),
      chunk_(static_cast<std::size_t>(chunk)),
      overlap_(static_cast<std::size_t>(matcher.overlap())) {}

std::size_t FileScan::bufferSize() const { return overlap_ + chunk_; }

std::optional<MatchResults> FileScan::scan(const std::string& path, std::span<std::uint8_t> buffer,
                                           const std::function<void(ByteView)>& onFirstChunk) const {
  // A buffer too small would let the reads below run past its end.
  if (buffer.size() < bufferSize()) std::abort();

  // O_NONBLOCK keeps the open from hanging on a named pipe that replaced
  // the file since the walk saw it; O_NOFOLLOW refuses a symbolic link that
  // did the same.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const FileDescriptor file(fd);

  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return MatchResults{};

  // Every file is read once, front to back: ask for read-ahead and for its
  // pages not to push other data out of the cache. Both are hints only, and
  // only worth their system calls for a file of more than one chunk: a
  // smaller one is read whole by the first read, and most files are small.
  if (status.st_size > static_cast<off_t>(chunk_)) {
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
  }

  const auto readAt = [&](std::size_t bufferIndex) {
    ssize_t count = 0;
    do {
      count = read_(fd, buffer.data() + bufferIndex, chunk_);
    } while (count < 0 && errno == EINTR);
    return count;
  };

  MatchResults results;
  std::int64_t base = 0;   // file position of buffer[0]
  std::size_t carry = 0;   // bytes kept at the start of the buffer from the previous chunk
  std::int64_t read = 0;   // file position of the next read
  ssize_t count = readAt(0);
  if (count > 0 && onFirstChunk) onFirstChunk(ByteView(buffer.data(), static_cast<std::size_t>(count)));
  while (count > 0) {
    read += count;
    // While this chunk is matched, have the system fetch the next one, so
    // that on a cold cache the disk works while the CPU does. The kernel's
    // own read-ahead is far smaller than a chunk. A hint only, and never
    // asked for past the end the file had when opened.
    if (read < status.st_size) (void)::posix_fadvise(fd, read, static_cast<off_t>(chunk_), POSIX_FADV_WILLNEED);
    const std::size_t valid = carry + static_cast<std::size_t>(count);
    matcher_.matches(ByteView(buffer.data(), valid), base, results);
    // The last overlap() bytes are searched again at the head of the next
    // chunk: no pattern is longer than overlap() + 1, so one that straddles
    // the seam is found there, at its true file position.
    carry = std::min(valid, overlap_);
    base += static_cast<std::int64_t>(valid - carry);
    std::memmove(buffer.data(), buffer.data() + (valid - carry), carry);
    count = readAt(carry);
  }
  if (count == 0 || !results.empty()) return results;
  return std::nullopt;
}

}  // namespace vellum::detail
