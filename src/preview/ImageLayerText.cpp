// SPDX-License-Identifier: MIT
#include "preview/ImageLayerText.h"

namespace vellum {
namespace {

constexpr std::size_t kShownDigits = 12;

// Keeps the algorithm prefix and counts the 12 digits after the colon: in "sha256:3f1c..." the
// colon is at 6, so hexStart is 7 and 19 characters remain. Without a colon the count starts at 0;
// substr returns a shorter digest whole.
std::string shortDigest(const std::string& digest) {
  const std::size_t colon = digest.find(':');
  const std::size_t hexStart = colon == std::string::npos ? 0 : colon + 1;
  return digest.substr(0, hexStart + kShownDigits);
}

}  // namespace

std::string imageLayerText(const ImageLayer& origin) {
  std::string text = "Image " + origin.image + " \u00B7 layer " + std::to_string(origin.position) + " " +
                     shortDigest(origin.layer);
  // fateLayer is read only for a deleted or replaced copy; a present one adds nothing here.
  switch (origin.fate) {
    case ImageLayer::Fate::present: break;
    case ImageLayer::Fate::deleted: text += ", deleted in layer " + std::to_string(origin.fateLayer); break;
    case ImageLayer::Fate::replaced: text += ", replaced in layer " + std::to_string(origin.fateLayer); break;
  }
  if (!origin.createdBy.empty()) text += " \u00B7 " + origin.createdBy;
  return text;
}

}  // namespace vellum
