// SPDX-License-Identifier: MIT
// The findings of a container image archive named by image and layer: the
// scan walks the archive as ever, and the files of each layer's tar are
// noted and their hits held back here until the whole archive is read, so
// that each copy can be told apart as one the running image holds, or one
// a later layer deleted or replaced (Whiteouts.h).
//
//   app.tar!/ghcr.io/acme/app:1.4!/etc/ssl/certs/ca.crt                 in the image
//   app.tar!/ghcr.io/acme/app:1.4!/sha256:3f1c…!/etc/ssl/certs/old.crt  only in that layer
//
// Hit::members keep the steps the archive itself has (the layer's entry,
// then the file in it), so that the preview walks down as for any member.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archive/detail/ImageLayout.h"
#include "archive/detail/Whiteouts.h"
#include "records/Run.h"

namespace vellum::detail {

class ImageScan {
 public:
  // For the images of the archive at `path`.
  ImageScan(std::string path, std::vector<ImageManifest> images);

  // Notes a member the walk reached through `steps`; a file of a layer
  // counts towards the whiteouts of the layers below it.
  void noteMember(const std::vector<Member>& steps);

  // Holds a hit inside a layer; passes any other one on to `onHit`.
  void take(Hit hit, const std::function<void(Hit)>& onHit);

  // Passes the held hits on, one for each image that holds the layer,
  // named and marked by image and layer, in image and layer order.
  void finish(const std::function<void(Hit)>& onHit);

 private:
  const std::string path_;
  const std::vector<ImageManifest> images_;
  std::map<std::string, LayerListing, std::less<>> listings_;  // by layer entry
  std::map<std::string, std::vector<Hit>, std::less<>> held_;  // by layer entry, in the order found
};

}  // namespace vellum::detail
