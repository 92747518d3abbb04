// SPDX-License-Identifier: MIT
// The workers' read buffers: every byte of the asked size usable, each
// buffer its own memory, and the start on a large-page boundary so that the
// system can back the buffer with large pages.
#include "scanning/detail/ChunkBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace vellum {
namespace {

using detail::ChunkBuffer;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kLargePage = 2 * kMiB;

TEST(ChunkBuffer, EveryByteOfTheAskedSizeHoldsWhatIsWritten) {
  // Below, at and past a large page, and the scanner's own size: a chunk
  // plus the carried overlap.
  for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, kLargePage, 4 * kMiB + 47}) {
    const ChunkBuffer buffer(size);
    const auto bytes = buffer.bytes();
    ASSERT_EQ(bytes.size(), size);
    for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<std::uint8_t>(index * 7);
    std::size_t wrong = 0;
    for (std::size_t index = 0; index < size; ++index) wrong += bytes[index] != static_cast<std::uint8_t>(index * 7);
    EXPECT_EQ(wrong, 0u) << "buffer of " << size << " bytes";
  }
}

TEST(ChunkBuffer, StartsOnALargePageBoundary) {
  for (const std::size_t size : {std::size_t{100}, 4 * kMiB + 47}) {
    const ChunkBuffer buffer(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.bytes().data()) % kLargePage, 0u) << size << " bytes";
  }
}

TEST(ChunkBuffer, BuffersAliveTogetherDoNotOverlap) {
  const ChunkBuffer first(4 * kMiB + 47);
  const ChunkBuffer second(4 * kMiB + 47);
  std::memset(first.bytes().data(), 0xAA, first.bytes().size());
  std::memset(second.bytes().data(), 0x55, second.bytes().size());
  EXPECT_EQ(first.bytes().front(), 0xAA);
  EXPECT_EQ(first.bytes().back(), 0xAA);
  EXPECT_EQ(second.bytes().front(), 0x55);
  EXPECT_EQ(second.bytes().back(), 0x55);
}

TEST(ChunkBuffer, AnEmptyBufferCanBeMadeAndDropped) {
  const ChunkBuffer buffer(0);
  EXPECT_TRUE(buffer.bytes().empty());
}

}  // namespace
}  // namespace vellum
