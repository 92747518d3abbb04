#include "preview/Extent.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

TEST(Extent, TextValuesRoundTrip) {
  const struct {
    Extent extent;
    std::string_view text;
  } cases[] = {
      {Extent::certificate, "whole certificate"},
      {Extent::publicKey, "whole public key"},
      {Extent::fragment, "key fragment"},
  };
  for (const auto& [extent, text] : cases) {
    EXPECT_EQ(rawValue(extent), text);
    EXPECT_EQ(extentFromRaw(text), extent) << text;
  }
}

TEST(Extent, OtherTextsAreNoExtent) {
  for (const std::string_view text : {"", "Whole certificate", "key fragment ", "fragment", "DER"}) {
    EXPECT_EQ(extentFromRaw(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace vellum
