// SPDX-License-Identifier: MIT
// What every mode of read_all shares: the scanner's chunk size, the totals
// they print, and opening a file with the scanner's flags and hints.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vellum::bench {

inline constexpr std::size_t kChunk = 4 * 1024 * 1024;  // 4 MiB, the scanner's read

struct Totals {
  std::atomic<std::int64_t> bytes{0};
  std::atomic<std::int64_t> unreadable{0};
};

// Opens `path` for reading as the scanner does and returns the descriptor,
// with the file's size in `size`; -1 for a file that is not to be read: one
// that cannot be opened (counted as unreadable) or that is no longer a
// regular file (not counted, as the scanner passes it over).
[[nodiscard]] int openLikeTheScanner(const std::string& path, std::int64_t& size, Totals& totals);

// What becomes of the pages a read brought into the cache.
enum class Pages {
  kept,     // left in the cache
  dropped,  // dropped once read, as the scanner drops those it brought in
};

// Reads the file at `path` to its end in chunks of kChunk into `buffer`,
// hinting each next chunk to the kernel as the scanner does.
void readFile(const std::string& path, std::uint8_t* buffer, Totals& totals, Pages pages);

}  // namespace vellum::bench
