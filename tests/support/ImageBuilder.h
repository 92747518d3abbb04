// SPDX-License-Identifier: MIT
// Container image archives written by hand, as `docker save` and an OCI
// image layout tar lay them out, so that image scans are tested with no
// container tool: the layer tars, the config with its history, the
// manifests, and the index.
//
//   const BuiltImage image = imageArchive(ImageForm::docker, "acme/app:1.4", {{"ADD x /", {{"x", der}}}});
#pragma once

#include <string>
#include <vector>

#include "support/ArchiveBuilder.h"

namespace vellum::testing {

enum class ImageForm { docker, oci };

struct ImageLayerFiles {
  std::string createdBy;
  std::vector<Member> files;  // whiteouts are files named ".wh.NAME" or ".wh..wh..opq"
};

struct BuiltImage {
  Bytes archive;
  std::vector<std::string> layerDigests;  // as the scan names them: "sha256:..."
  std::vector<std::string> layerEntries;  // the layers' entries in the archive
};

// An image named `name` of `layers`, base first, in `form`: a docker
// save tar writes plain layer tars and its manifest.json last, after the
// layers; an OCI layout gzips them into blobs. The config's history holds
// an entry that made no layer ahead of each layer's own, as real ones do.
// `prefix` leads every entry's name in the archive ("./", as a tar made of
// a folder with `tar -C DIR .` has), and never the names the JSON gives.
[[nodiscard]] BuiltImage imageArchive(ImageForm form, const std::string& name,
                                      const std::vector<ImageLayerFiles>& layers, const std::string& prefix = "");

// The lowercase hex SHA-256 of `bytes`.
[[nodiscard]] std::string sha256Hex(ByteView bytes);

}  // namespace vellum::testing
