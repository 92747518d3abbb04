// SPDX-License-Identifier: MIT
// A container image kept as a folder: an OCI image layout ("oci-layout",
// "index.json", "blobs/sha256/HEX"), as `skopeo copy ... oci:DIR` and
// registry mirrors leave it. Its layers are files of their own, which a
// scan meets one by one; they are read together, as the image they make
// (ArchiveScan::scanImageFolder()), so that a copy is named by image and
// layer, and one a later layer deletes is told apart, as in an image tar.
//
//   /srv/mirror/app!/ghcr.io/acme/app:1.4!/etc/ssl/certs/ca.crt
//
// A finding's first step is its layer's blob ("blobs/sha256/HEX"), a file
// in the folder, which the member window opens in its place.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ArchiveLimits.h"
#include "base/FileDescriptor.h"

namespace vellum {
namespace detail {
struct ImageManifest;
}  // namespace detail

class ImageFolder {
 public:
  // The folder that holds the blob at `path` (".../blobs/sha256/HEX", HEX
  // 64 lowercase hex digits), and the blob's name in it
  // ("blobs/sha256/HEX"); both empty when `path` is no such blob.
  struct BlobPlace {
    std::string folder;
    std::string blob;
  };
  [[nodiscard]] static BlobPlace placeOfBlob(std::string_view path);

  // Whether `name` is a blob's name in an image folder: "blobs/sha256/"
  // and 64 lowercase hex digits, so that it names a file in the folder
  // and nothing else.
  [[nodiscard]] static bool isBlobName(std::string_view name);

  // The images of the folder open as `folder` (a descriptor the caller
  // opened with no link followed, which the image keeps), at `path`, from
  // its "oci-layout", "index.json" and the JSON blobs they lead to (at most
  // 1 MiB each, 16 MiB in all). Nothing in it is opened by path again, and
  // no link in it is followed, so that a folder swapped for a link cannot
  // lead the scan out of it. Null when it is no image layout or names no
  // image.
  [[nodiscard]] static std::shared_ptr<const ImageFolder> read(FileDescriptor folder, std::string path,
                                                               const ArchiveLimits& limits);

  ~ImageFolder();
  ImageFolder(const ImageFolder&) = delete;
  ImageFolder& operator=(const ImageFolder&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const std::vector<detail::ImageManifest>& images() const { return *images_; }
  // Whether the blob `name` is a layer of one of its images.
  [[nodiscard]] bool hasLayer(std::string_view name) const { return layers_.find(name) != layers_.end(); }
  // Its layers' blobs, each once, in the order the images list them.
  [[nodiscard]] const std::vector<std::string>& layerBlobs() const { return layerBlobs_; }

  // Empty, or the limit that left images or layers untaken ("limit
  // reached: 1,000 images").
  [[nodiscard]] const std::string& limitReached() const { return limitReached_; }

  // Opens the folder's blob `name` (isBlobName()) for reading, relative to
  // the "blobs/sha256" folder read() opened, following no link: -1 with
  // errno set when it cannot (ELOOP for a link).
  [[nodiscard]] int openBlob(std::string_view name) const;

 private:
  ImageFolder(std::string path, FileDescriptor blobs, std::vector<detail::ImageManifest> images);

  std::string path_;
  FileDescriptor blobs_;  // its "blobs/sha256", open
  std::string limitReached_;
  std::unique_ptr<const std::vector<detail::ImageManifest>> images_;
  std::set<std::string, std::less<>> layers_;
  std::vector<std::string> layerBlobs_;
};

}  // namespace vellum
