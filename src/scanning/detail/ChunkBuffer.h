// SPDX-License-Identifier: MIT
// A worker's read buffer, kept for a whole scan. Uninitialised, since
// every byte is read into before use, and backed by 2 MiB pages where the
// system offers them: a chunk then spans two pages rather than a thousand,
// so neither the kernel's copy into it nor the matcher's pass over it
// stalls on address translation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vellum::detail {

class ChunkBuffer {
 public:
  // Throws std::bad_alloc when the memory cannot be mapped.
  explicit ChunkBuffer(std::size_t size);
  ~ChunkBuffer();
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;

  [[nodiscard]] std::span<std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes mapped from data_ on
};

}  // namespace vellum::detail
