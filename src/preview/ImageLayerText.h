// SPDX-License-Identifier: MIT
// The one line that places a finding inside a container image, for the
// preview's header: which image, which layer, whether a later layer took
// the copy out again, and the history line that made the layer.
//
//   imageLayerText(origin);
//   // "Image acme/app:1.4 · layer 1 sha256:3f1c2a9b0c1d, deleted in layer 2 · ADD rootfs.tar /"
#pragma once

#include <string>

#include "records/Run.h"

namespace vellum {

// The line for `origin`; the layer's digest cut to its first 12 hex digits,
// as container tools show it, and no history part when there is none.
[[nodiscard]] std::string imageLayerText(const ImageLayer& origin);

}  // namespace vellum
