// SPDX-License-Identifier: MIT
// How many files a scan reads at once.
#pragma once

namespace vellum::detail {

// The pool size for `available` usable CPUs: that count, but at least 2, so
// that one large file never holds up a whole batch alone.
[[nodiscard]] constexpr int workerCount(int available) { return available > 2 ? available : 2; }

// The number of CPUs this process may run on (its affinity mask), or the
// number online when the mask cannot be read.
[[nodiscard]] int availableCpus();

}  // namespace vellum::detail
