// SPDX-License-Identifier: MIT
// A value or its reasons: which one a ValueOr holds, what each accessor
// gives in either case, and that reasons keep their order.
#include "base/ValueOr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vellum {
namespace {

// Uses halved as a small producer whose two return statements convert implicitly to the same
// ValueOr<int>, one from a because() reason and one from a plain number. The tests then read
// results through the accessors and build failures directly from Reasons. Comparing the remainder
// with 0 rather than 1 matters for negatives: -1 % 2 is -1 in C++, so -1 still counts as odd.
ValueOr<int> halved(int number) {
  if (number % 2 != 0) return because(std::to_string(number) + " is odd");
  return number / 2;
}

TEST(ValueOr, HoldsAValueOrItsReasons) {
  const struct {
    int number;
    bool hasValue;
    int value;
    std::string reason;
  } cases[] = {
      {4, true, 2, ""},
      {0, true, 0, ""},
      {-6, true, -3, ""},
      {3, false, 0, "3 is odd"},
      {-1, false, 0, "-1 is odd"},
  };
  for (const auto& test : cases) {
    const ValueOr<int> result = halved(test.number);
    EXPECT_EQ(result.hasValue(), test.hasValue) << test.number;
    // Success is not the truth of the value held: halving 0 gives 0, yet the result converts to
    // true.
    EXPECT_EQ(static_cast<bool>(result), test.hasValue) << test.number;
    EXPECT_EQ(result.reason(), test.reason) << test.number;
    EXPECT_EQ(result.reasons().size(), test.hasValue ? 0U : 1U) << test.number;
    // The value is dereferenced only on success, since a failed result holds none to compare.
    if (test.hasValue) {
      EXPECT_EQ(*result, test.value) << test.number;
    }
  }
}

TEST(ValueOr, NothingButSuccessIsTheDefault) {
  const ValueOr<> done;
  EXPECT_TRUE(done);
  EXPECT_TRUE(done.reasons().empty());
  const ValueOr<> failed = Reasons{{"a.pem: Permission denied", "b.pem: holds no certificate"}};
  EXPECT_FALSE(failed);
  // With several reasons, reason() gives the first one alone.
  EXPECT_EQ(failed.reason(), "a.pem: Permission denied");
  EXPECT_EQ(failed.reasons(), (std::vector<std::string>{"a.pem: Permission denied", "b.pem: holds no certificate"}));
}

TEST(ValueOr, EmptyReasonsStillFail) {
  // An empty list is still a failure, and reason() falls back to a fixed word.
  const ValueOr<int> failed = Reasons{};
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.reason(), "failed");
}

TEST(ValueOr, AValueThatOnlyMovesIsHandedOn) {
  ValueOr<std::unique_ptr<int>> held = std::make_unique<int>(7);
  ASSERT_TRUE(held);
  // The unique_ptr cannot be copied, so the result must be an rvalue for value() to move it out.
  const std::unique_ptr<int> taken = std::move(held).value();
  EXPECT_EQ(*taken, 7);
}

}  // namespace
}  // namespace vellum
