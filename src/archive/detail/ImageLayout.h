// SPDX-License-Identifier: MIT
// The images a container image archive holds, read from the files they
// consist of, with no container tool: an OCI image layout ("oci-layout",
// "index.json", "blobs/sha256/...") or a `docker save` / `podman save`
// tar ("manifest.json", the configs and the layer tars). Each image's
// manifest and config give its name, its layers in order and the history
// line that made each.
//
// An image archive is read twice: its manifest may come after the layers,
// so a first pass over the headers reads only the small JSON files, and
// the scan then unpacks the layers. That needs a file on disk (a tar
// compressed as a whole is unpacked twice, once it starts like an image):
// an image archive inside another archive is a stream, read once, and is
// scanned as plain nested archives, its layers named by their entries
// ("blobs/sha256/DIGEST"), without image names or whiteouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ArchiveLimits.h"
#include "matching/Bytes.h"

namespace vellum::detail {

// Where an image layout keeps its blobs, each named by its SHA-256.
inline constexpr std::string_view kImageBlobs = "blobs/sha256/";
// Manifests, indexes and configs are small; a larger file is a layer.
inline constexpr std::size_t kLargestImageDescription = 1024 * 1024;  // 1 MiB
// All of them together, so that an image of many small blobs costs little
// memory to read.
inline constexpr std::size_t kAllImageDescriptions = 16 * 1024 * 1024;  // 16 MiB

// What one archive's images may take, so that a small archive whose index
// lists the same manifests or nested indexes over and over costs no more
// than its size: descriptors followed (manifests and indexes together),
// images taken, and layers taken over all its images. Reaching one keeps
// what was taken and names the archive not fully searched.
inline constexpr std::int64_t kImageDescriptorLimit = 10'000;
inline constexpr std::int64_t kImageLimit = 1'000;
inline constexpr std::int64_t kImageLayerLimit = 10'000;

struct ImageLayerEntry {
  std::string entry;      // the layer's entry in the image archive
  std::string digest;     // "sha256:..."
  std::string createdBy;  // from the config's history; empty when it says nothing
};

struct ImageManifest {
  std::string name;  // "ghcr.io/acme/app:1.4", or the digest of its manifest or config
  std::vector<ImageLayerEntry> layers;  // base first
};

// The small JSON files of an image archive, by entry name.
using ImageFiles = std::map<std::string, std::string, std::less<>>;

// The images one archive describes.
struct ImageLayout {
  std::vector<ImageManifest> images;
  // Empty, or the limit that left images or layers untaken: "limit
  // reached: 1,000 images".
  std::string limitReached;
};

// The images `files` describe: those of "manifest.json" when there is one
// (a `docker save` tar; newer ones hold an OCI layout as well, which
// describes the same images), else those of "index.json" beside
// "oci-layout", following nested indexes. Each file is parsed once, however
// often it is referred to; an image reached twice under one name, and a
// layer listed twice in one image, are taken once (the layer at its last
// place, which decides what the image holds). None for anything else, or
// where the JSON cannot be read.
[[nodiscard]] ImageLayout imagesIn(const ImageFiles& files);

// The images of the plain tar file open on `fd`, from a first pass over
// its headers that reads at most `entryLimit` of them; none when it is no
// image archive. Moves the file's offset.
[[nodiscard]] ImageLayout readImageLayout(int fd, std::int64_t entryLimit);

// Whether the unpacked bytes of a compressed file, from their start, begin
// as an image archive does: only then is the file unpacked a second time,
// by readCompressedImageLayout().
[[nodiscard]] bool startsLikeImage(ByteView unpackedStart);

// readImageLayout() for a tar compressed as a whole (`docker save |
// gzip`), unpacked under `limits.decoderMemory`. Reads with pread only: the
// file's offset stays where it was.
[[nodiscard]] ImageLayout readCompressedImageLayout(int fd, const ArchiveLimits& limits);

}  // namespace vellum::detail
