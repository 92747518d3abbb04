// SPDX-License-Identifier: MIT
// How a scanner's workers reach the files the walk listed: the read call,
// a moment between the walk and the open, and the faults of the ring the
// files are read ahead on. A scanner built without one reads with read(2)
// and does nothing in between; tests hand FileScanner one of their own,
// to make a read fail or wait, to change the tree after the walk listed a
// file and before a worker opens it, or to make the ring refuse.
//
//   FileScanner scanner(options, detail::FileAccess(&failingRead));
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

#include "scanning/detail/IoRing.h"

namespace vellum::detail {

// The read call of a file scan, with the signature of read(2). One call
// per chunk, so the indirection costs nothing measurable.
using ReadFunction = ssize_t (*)(int fd, void* buffer, std::size_t count);

struct FileAccess {
  FileAccess() = default;
  explicit FileAccess(ReadFunction read) : read(read) {}

  ReadFunction read = &::read;
  // Called by a worker with a listed file's path just before it opens the
  // file, on the worker's thread, several at once; none: nothing happens.
  std::function<void(const std::string& path)> beforeOpen;
  // The read-ahead ring's faults; none set: the kernel's answers as given.
  RingFaults ring;
};

}  // namespace vellum::detail
