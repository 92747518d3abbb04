// SPDX-License-Identifier: MIT
// How the walk hands files to the workers.
#pragma once

#include <cstddef>

namespace vellum::detail {

// Paths handed to the workers at a time.
inline constexpr std::size_t kBatchSize = 256;

// Batches the workers may hold beyond the oldest, which the walk waits for
// before it hands over another. With one, a single large file left in the
// oldest batch held up the walk, and on a cold tree the other workers ran
// out of files and the disk out of reads (bench/scan-bench.sh cold: up to
// 5% slower than four). It bounds the work left after cancel() too: a file
// not yet begun is opened and stops at its first chunk, and four batches
// take some 40 ms to stop on a cold disk.
inline constexpr std::size_t kBatchesAhead = 4;

}  // namespace vellum::detail
