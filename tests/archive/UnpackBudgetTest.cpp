// SPDX-License-Identifier: MIT
// The one account of what a file may unpack: each limit reached exactly at
// its figure and not a byte before, the ratio only past its floor, and a
// stream's size growing as it is read. Expectations come from the limits'
// own figures.
#include "archive/detail/UnpackBudget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellum {
namespace {

using detail::UnpackBudget;

constexpr std::int64_t kFloor = ArchiveLimits::kRatioFloor;

struct Case {
  std::string name;
  ArchiveLimits limits;
  std::int64_t fileSize;
  std::int64_t streamRead;              // bytes read of a stream before the spending, for a file of size 0
  std::vector<std::int64_t> spends;     // counted in turn
  std::int64_t firstRefused;            // index of the first spend() that returns false; -1: none
};

ArchiveLimits limitsOf(std::int64_t bytes, std::int64_t ratio) {
  ArchiveLimits limits;
  limits.bytes = bytes;
  limits.ratio = ratio;
  return limits;
}

TEST(UnpackBudget, EachLimitIsReachedAtItsFigure) {
  const std::int64_t mib = 1024 * 1024;
  const std::vector<Case> cases = {
      // The bytes limit: at it is within, one byte past is not.
      {"bytes: up to the limit", limitsOf(10 * mib, 0), 1, 0, {5 * mib, 5 * mib}, -1},
      {"bytes: one past the limit", limitsOf(10 * mib, 0), 1, 0, {5 * mib, 5 * mib, 1}, 2},
      {"bytes: all at once past it", limitsOf(10 * mib, 0), 1, 0, {10 * mib + 1}, 0},
      // The ratio: not looked at up to its floor, however small the file.
      {"ratio: at the floor", limitsOf(std::int64_t{1} << 40, 10), 1, 0, {kFloor}, -1},
      {"ratio: past the floor of a tiny file", limitsOf(std::int64_t{1} << 40, 10), 1, 0, {kFloor, 1}, 1},
      // Past the floor: unpacked / size reaching the ratio is refused.
      {"ratio: just under", limitsOf(std::int64_t{1} << 40, 10), mib, 0, {10 * mib - 1}, -1},
      {"ratio: at it", limitsOf(std::int64_t{1} << 40, 10), mib, 0, {10 * mib - 1, 1}, 1},
      {"ratio: 0 turns it off", limitsOf(std::int64_t{1} << 40, 0), 1, 0, {100 * mib}, -1},
      // A stream's size is what was read of it so far.
      {"stream: read bytes raise the ratio's base", limitsOf(std::int64_t{1} << 40, 10), 0, mib, {10 * mib - 1}, -1},
      {"stream: nothing read is a size of one", limitsOf(std::int64_t{1} << 40, 10), 0, 0, {kFloor + 1}, 0},
  };
  for (const Case& row : cases) {
    UnpackBudget budget(row.limits, row.fileSize);
    budget.read(static_cast<std::size_t>(row.streamRead));
    std::int64_t refused = -1;
    std::int64_t spent = 0;
    for (std::size_t index = 0; index < row.spends.size(); ++index) {
      spent += row.spends[index];
      const bool within = budget.spend(static_cast<std::size_t>(row.spends[index]));
      if (!within && refused < 0) refused = static_cast<std::int64_t>(index);
    }
    EXPECT_EQ(refused, row.firstRefused) << row.name;
    EXPECT_EQ(budget.unpacked(), spent) << row.name;
  }
}

}  // namespace
}  // namespace vellum
