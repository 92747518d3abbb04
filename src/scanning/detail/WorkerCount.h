// SPDX-License-Identifier: MIT
// How many files a scan reads at once.
#pragma once

namespace vellum::detail {

// The least pool size. A tree that is not cached waits on the disk for
// every file, and a disk answers sooner the more reads it is given at once:
// on a cold tree, reading on 8 threads took 0.6 times as long as on 2, and
// 16 or 32 threads did no better (bench/scan-bench.sh cold). A cached tree
// costs no more on 8 threads than on as many as there are CPUs: the
// threads waiting on nothing share the CPUs. 8 buffers of 4 MiB each.
inline constexpr int kLeastWorkers = 8;

// The pool size for `available` usable CPUs: that count, but at least
// kLeastWorkers, which also keeps one large file from holding up a whole
// batch alone.
[[nodiscard]] constexpr int workerCount(int available) {
  return available > kLeastWorkers ? available : kLeastWorkers;
}

// The number of CPUs this process may run on (its affinity mask), or the
// number online when the mask cannot be read.
[[nodiscard]] int availableCpus();

}  // namespace vellum::detail
