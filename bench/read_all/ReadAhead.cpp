// SPDX-License-Identifier: MIT
#include "ReadAhead.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "Reading.h"

namespace vellum::bench {

void readAhead(PathQueue& queue, std::size_t ahead) {
  std::size_t index = 0;
  for (std::string path; queue.peekAhead(index, ahead, path);) {
    // The scanner's flags, so that a FIFO put in place of the file since the
    // walk cannot hold this thread; readahead refuses what is not a file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    (void)::readahead(fd, 0, kChunk);
    ::close(fd);
  }
}

}  // namespace vellum::bench
