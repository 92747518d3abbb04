// SPDX-License-Identifier: MIT
#include "archive/detail/SplitZip.h"

#include <gtest/gtest.h>

namespace vellum::detail {
namespace {

// The reason names the missing parts, and past a few counts the rest, so
// that a damaged end record claiming thousands of parts gives one short line.
TEST(SplitZip, TheMissingPartsAreNamedAndPastAFewCounted) {
  std::vector<int> many;
  for (int part = 1; part < 28000; ++part) many.push_back(part);
  const struct {
    std::vector<int> missing;
    int parts;
    std::string reason;
  } cases[] = {
      {{2}, 3, "part 2 of 3 missing"},
      {{1, 3}, 5, "parts 1, 3 of 5 missing"},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 9, "parts 1, 2, 3, 4, 5, 6, 7, 8 of 9 missing"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, "parts 1, 2, 3, 4, 5, 6, 7, 8 and 1 more of 10 missing"},
      {many, 28000, "parts 1, 2, 3, 4, 5, 6, 7, 8 and 27991 more of 28000 missing"},
  };
  for (const auto& each : cases) EXPECT_EQ(missingPartsReason(each.missing, each.parts), each.reason);
}

}  // namespace
}  // namespace vellum::detail
