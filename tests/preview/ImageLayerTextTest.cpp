// SPDX-License-Identifier: MIT
#include "preview/ImageLayerText.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

// Checks the one-line description of the image layer a file came from. Its parts are joined by
// middle dots, and an empty history drops its part together with the dot. A sha256 digest is cut
// to twelve hex digits, while other layer names stay whole. A deleted or replaced fate adds the
// later layer's number.
TEST(ImageLayerText, NamesImageLayerFateAndHistory) {
  const std::string digest = "sha256:3f1c2a9b0c1d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f";
  struct Case {
    ImageLayer origin;
    std::string text;
  };
  const Case cases[] = {
      {{"acme/app:1.4", digest, 1, "ADD rootfs.tar /"},
       "Image acme/app:1.4 \u00B7 layer 1 sha256:3f1c2a9b0c1d \u00B7 ADD rootfs.tar /"},
      {{"acme/app:1.4", digest, 1, "", ImageLayer::Fate::deleted, 2},
       "Image acme/app:1.4 \u00B7 layer 1 sha256:3f1c2a9b0c1d, deleted in layer 2"},
      {{"acme/app:1.4", digest, 3, "COPY x /", ImageLayer::Fate::replaced, 5},
       "Image acme/app:1.4 \u00B7 layer 3 sha256:3f1c2a9b0c1d, replaced in layer 5 \u00B7 COPY x /"},
      // A layer named by its entry, with no digest to cut.
      {{"sha256:ab", "a1/layer.tar", 2, ""}, "Image sha256:ab \u00B7 layer 2 a1/layer.tar"},
  };
  for (const Case& one : cases) EXPECT_EQ(imageLayerText(one.origin), one.text);
}

}  // namespace
}  // namespace vellum
