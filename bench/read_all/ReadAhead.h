// SPDX-License-Identifier: MIT
// read_all -a AHEAD: beside the threaded readers, one thread goes through
// the files in walk order, up to AHEAD in front of the readers, and has the
// kernel start reading each one's first chunk (readahead(2)) before a
// reader opens it: a deep queue for a cold tree, of hints rather than
// threads, which leaves the readers as they are.
#pragma once

#include <cstddef>

#include "PathQueue.h"

namespace vellum::bench {

// Runs until the walk is over and every path has been looked at.
void readAhead(PathQueue& queue, std::size_t ahead);

}  // namespace vellum::bench
