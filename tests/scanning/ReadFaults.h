// SPDX-License-Identifier: MIT
// Read functions for the read seam of a file scan, that fail on purpose.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace vellum::testing {

// Calls of failAfterFirstRead() so far, in any thread.
inline std::atomic<int> readCalls{0};

// Reads as read(2) does, but fails every read that does not start at the
// beginning of the file: the first read succeeds, all later ones fail.
inline ssize_t failAfterFirstRead(int fd, void* buffer, std::size_t count) {
  ++readCalls;
  if (::lseek(fd, 0, SEEK_CUR) > 0) {
    errno = EIO;
    return -1;
  }
  return ::read(fd, buffer, count);
}

}  // namespace vellum::testing
