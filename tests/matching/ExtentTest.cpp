// SPDX-License-Identifier: MIT
#include "matching/Extent.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

TEST(Extent, TextValues) {
  const struct {
    Extent extent;
    std::string_view text;
  } cases[] = {
      {Extent::certificate, "whole certificate"},
      {Extent::publicKey, "whole public key"},
      {Extent::fragment, "key fragment"},
  };
  // Checked in both directions, so that the text rawValue gives for an extent reads back as that
  // same extent.
  for (const auto& [extent, text] : cases) {
    EXPECT_EQ(rawValue(extent), text);
    EXPECT_EQ(extentFromRaw(text), extent);
  }
  // Near misses yield nullopt: parsing is exact, so a missing word, a capital W or one trailing
  // space is enough to fail.
  for (const std::string_view other : {"", "fragment", "Whole certificate", "whole certificate "}) {
    EXPECT_EQ(extentFromRaw(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace vellum
