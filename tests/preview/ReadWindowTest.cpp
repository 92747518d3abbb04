// SPDX-License-Identifier: MIT
#include "preview/ReadWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vellum {
namespace {

// Checks how a finding's offset and length become the stretch of file to read around it. The
// window starts 8192 bytes before the finding, rounded down to a multiple of 16 and never below 0,
// and asks for 8192 bytes behind it. Impossible positions give no window.
constexpr std::int64_t maxOffset = std::numeric_limits<std::int64_t>::max();

TEST(ReadWindow, WorkedNumbers) {
  const struct {
    std::int64_t offset;
    std::int64_t length;
    ReadWindow expected;
  } cases[] = {
      {0, 48, {0, 0, 48, 48 + 8192}},
      {8207, 48, {0, 8207, 8255, 8255 + 8192}},  // 8207 - 8192 = 15 rounds down to 0
      {8208, 48, {16, 8192, 8240, 8240 + 8192}},
      {20005, 48, {11808, 8197, 8245, 16437}},  // 20005 - 8192 = 11813, rounded down to 16
      {20005, 20, {11808, 8197, 8217, 16409}},
      {4096, 0, {0, 4096, 4096, 4096 + 8192}},
  };
  for (const auto& [offset, length, expected] : cases) {
    EXPECT_EQ(ReadWindow::around(offset, length), expected) << offset << " + " << length;
  }
}

// These offsets cross from starts held at 0 to starts above it. Rounding down adds at most 15
// bytes to the lead.
TEST(ReadWindow, StartIsAlignedAndLeadBounded) {
  for (std::int64_t offset = 8000; offset < 8500; ++offset) {
    const auto window = ReadWindow::around(offset, 48);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->start % 16, 0) << offset;
    EXPECT_EQ(window->start + window->lead, offset);
    EXPECT_LE(window->lead, 8192 + 15);
  }
}

TEST(ReadWindow, PositionsNoFileCouldHoldHaveNoWindow) {
  const struct {
    std::int64_t offset;
    std::int64_t length;
  } cases[] = {
      {-1, 48},
      {std::numeric_limits<std::int64_t>::min(), 48},
      {100, -1},
      {100, std::numeric_limits<std::int64_t>::min()},
      {100, maxOffset},  // lead + length + margin would overflow
      {maxOffset, maxOffset},
      {100, ReadWindow::kMaxFindingLength + 1},
  };
  for (const auto& [offset, length] : cases) {
    EXPECT_EQ(ReadWindow::around(offset, length), std::nullopt) << offset << " + " << length;
  }
}

TEST(ReadWindow, HighestOffsetDoesNotOverflow) {
  const auto window = ReadWindow::around(maxOffset, ReadWindow::kMaxFindingLength);
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->start % 16, 0);
  EXPECT_EQ(window->start + window->lead, maxOffset);
  // The request counts from the window's start, so it stays small even at the highest offset.
  EXPECT_EQ(window->request, window->lead + ReadWindow::kMaxFindingLength + 8192);
}

}  // namespace
}  // namespace vellum
