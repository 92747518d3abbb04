// SPDX-License-Identifier: MIT
// How many files a scan reads at once.
#pragma once

namespace vellum::detail {

// The least pool size when the workers are the only readers (io_uring
// refused). A tree that is not cached waits on the disk for every file,
// and a disk answers sooner the more reads it is given at once: on a cold
// tree, reading on 8 threads took 0.6 times as long as on 2, and 16 or 32
// threads did no better (bench/scan-bench.sh cold).
inline constexpr int kLeastWorkers = 8;

// The least pool size beside the reader that keeps many files' first reads
// in flight (HeadReader.h). The reader gives a cold disk its depth, so the
// workers need only match: more threads than CPUs would cost a cached tree
// their switches (8 on 2 CPUs: 1.2 times as long as 2). A few more than
// one keep a large file, read by its worker alone, from leaving the rest
// of its batch to a single other thread.
inline constexpr int kLeastWorkersBesideReader = 4;

// The pool size for `available` usable CPUs: that count, but at least
// kLeastWorkersBesideReader when `reader` (a reader reads ahead of the
// workers), kLeastWorkers otherwise.
[[nodiscard]] constexpr int workerCount(int available, bool reader) {
  const int least = reader ? kLeastWorkersBesideReader : kLeastWorkers;
  return available > least ? available : least;
}

// The number of CPUs this process may run on (its affinity mask), or the
// number online when the mask cannot be read.
[[nodiscard]] int availableCpus();

}  // namespace vellum::detail
