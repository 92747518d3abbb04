// SPDX-License-Identifier: MIT
#include "scanning/detail/ChunkBuffer.h"

#include <sys/mman.h>

#include <new>

namespace vellum::detail {
namespace {

constexpr std::size_t kLargePage = 2 * 1024 * 1024;  // 2 MiB

std::size_t roundUp(std::size_t size, std::size_t step) { return (size + step - 1) / step * step; }

}  // namespace

ChunkBuffer::ChunkBuffer(std::size_t size) : size_(size) {
  // Maps one large page more than needed and returns what lies outside the
  // aligned part, so that the buffer starts on a large-page boundary.
  mapped_ = roundUp(size == 0 ? 1 : size, kLargePage);
  const std::size_t reserved = mapped_ + kLargePage;
  void* const start = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t aligned = roundUp(address, kLargePage);
  if (aligned > address) ::munmap(start, aligned - address);
  if (const std::size_t after = address + reserved - (aligned + mapped_); after > 0) {
    ::munmap(reinterpret_cast<void*>(aligned + mapped_), after);
  }
  data_ = reinterpret_cast<std::uint8_t*>(aligned);
  // Only the whole large pages that the buffer fills: the few bytes beyond
  // the last one (the carried overlap past a 4 MiB chunk) stay on small
  // pages, so that the resident size stays near the buffer's. A hint only;
  // where large pages are off, the buffer is an ordinary one.
  if (const std::size_t large = size / kLargePage * kLargePage; large > 0) {
    (void)::madvise(data_, large, MADV_HUGEPAGE);
  }
}

ChunkBuffer::~ChunkBuffer() { ::munmap(data_, mapped_); }

}  // namespace vellum::detail
