// SPDX-License-Identifier: MIT
#include "preview/Extent.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

// Pins the exact wording rawValue() gives for the three extents listed, so changing one of these
// texts has to be done here too.
TEST(Extent, TextValues) {
  const struct {
    Extent extent;
    std::string_view text;
  } cases[] = {
      {Extent::certificate, "whole certificate"},
      {Extent::publicKey, "whole public key"},
      {Extent::fragment, "key fragment"},
  };
  for (const auto& [extent, text] : cases) EXPECT_EQ(rawValue(extent), text);
}

}  // namespace
}  // namespace vellum
