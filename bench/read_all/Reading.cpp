// SPDX-License-Identifier: MIT
#include "Reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellum::bench {

int openLikeTheScanner(const std::string& path, std::int64_t& size, Totals& totals) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ++totals.unreadable;
    return -1;
  }
  struct stat status {};
  // Checked on the open descriptor, not the path, so the file tested is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = status.st_size;
  if (size > static_cast<std::int64_t>(kChunk)) {
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
  }
  return fd;
}

void readFile(const std::string& path, std::uint8_t* buffer, Totals& totals, Pages pages) {
  std::int64_t size = 0;
  const int fd = openLikeTheScanner(path, size, totals);
  if (fd < 0) return;
  std::int64_t bytes = 0;
  ssize_t got;
  while ((got = ::read(fd, buffer, kChunk)) > 0) {
    // Every page read is dropped once past it: on a cold tree, just what
    // the scanner drops by default, so that the floor pays for the same
    // calls and, on a machine where a new page costs more than one used
    // again (a VM whose host takes freed memory back), gets the same help.
    if (pages == Pages::dropped) (void)::posix_fadvise(fd, bytes, got, POSIX_FADV_DONTNEED);
    bytes += got;
    // A short read at the size fstat gave is the end, as the scanner takes
    // it: no read of nothing to say so.
    if (got < static_cast<ssize_t>(kChunk) && bytes >= size) break;
    if (bytes < size) (void)::posix_fadvise(fd, bytes, kChunk, POSIX_FADV_WILLNEED);
  }
  if (got < 0) ++totals.unreadable;
  totals.bytes += bytes;
  ::close(fd);
}

}  // namespace vellum::bench
