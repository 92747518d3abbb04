// SPDX-License-Identifier: MIT
#include "archive/detail/ImageScan.h"

#include "archive/MemberPath.h"

namespace vellum::detail {

ImageScan::ImageScan(std::string path, std::vector<ImageManifest> images)
    : path_(std::move(path)), images_(std::move(images)) {
  // Each layer gets a listing before the walk starts, even one whose entry never turns up, so that
  // at() in finish() finds every layer. Images that share a layer share its listing.
  for (const ImageManifest& image : images_) {
    for (const ImageLayerEntry& layer : image.layers) listings_.try_emplace(layer.entry);
  }
}

void ImageScan::noteMember(const std::vector<Member>& steps) {
  // Two steps are the layer's entry and a file directly in it. Files of an archive nested in the
  // layer have more steps and say nothing about whiteouts.
  if (steps.size() != 2) return;
  const auto listing = listings_.find(steps.front().name);
  if (listing != listings_.end()) listing->second.add(steps.back().name);
}

void ImageScan::take(Hit hit, const std::function<void(Hit)>& onHit) {
  // The layer's own bytes are a member like any other: only its files are
  // named by image.
  if (hit.members.size() >= 2 && listings_.contains(hit.members.front().name)) {
    held_[hit.members.front().name].push_back(std::move(hit));
  } else {
    onHit(std::move(hit));
  }
}

void ImageScan::finish(const std::function<void(Hit)>& onHit) {
  for (const ImageManifest& image : images_) {
    const std::string imagePath = joinMember(path_, image.name);
    for (std::size_t position = 0; position < image.layers.size(); ++position) {
      const ImageLayerEntry& layer = image.layers[position];
      const auto held = held_.find(layer.entry);
      if (held == held_.end()) continue;
      const std::string layerPath = joinMember(path_, layer.entry);
      for (const Hit& found : held->second) {
        // Copied, since another image with the same layer needs the held hit again.
        Hit hit = found;
        ImageLayer origin{image.name, layer.digest, static_cast<std::int64_t>(position) + 1, layer.createdBy};
        // The first layer above that deletes or replaces the file decides.
        for (std::size_t above = position + 1; above < image.layers.size(); ++above) {
          // A hit deeper in a nested archive shares the fate of the layer's file that holds it,
          // members[1]. If a file of layer 1 is deleted in layer 2 and is back in layer 3, the
          // loop stops at layer 2 and fateLayer is 2.
          const ImageLayer::Fate fate = listings_.at(image.layers[above].entry).fateOf(hit.members[1].name);
          if (fate != ImageLayer::Fate::present) {
            origin.fate = fate;
            origin.fateLayer = static_cast<std::int64_t>(above) + 1;
            break;
          }
        }
        // Keeps the separator: "app.tar!/blobs/sha256/3f1c!/etc/a.crt" less its layer path leaves
        // "!/etc/a.crt". The view is into found.path, because hit.path is overwritten next.
        const std::string_view rest = std::string_view(found.path).substr(layerPath.size());
        hit.path = origin.fate == ImageLayer::Fate::present ? imagePath : joinMember(imagePath, layer.digest);
        hit.path += rest;
        hit.image = std::move(origin);
        onHit(std::move(hit));
      }
    }
  }
}

}  // namespace vellum::detail
