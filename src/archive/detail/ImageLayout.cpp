// SPDX-License-Identifier: MIT
#include "archive/detail/ImageLayout.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <optional>
#include <set>
#include <simdjson.h>

#include "archive/detail/ArchiveReader.h"
#include "archive/detail/MemberWalk.h"
#include "archive/detail/ZipLayout.h"
#include "records/RunSummary.h"

namespace vellum::detail {
namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// Indexes within indexes, followed this deep.
constexpr int kIndexDepth = 4;

[[nodiscard]] bool mayDescribeImage(std::string_view name) {
  return name == "manifest.json" || name == "index.json" || name == "oci-layout" || name.ends_with(".json") ||
         name.starts_with(kImageBlobs);
}

[[nodiscard]] std::string blobOf(std::string_view digest) {
  return digest.starts_with("sha256:") ? std::string(kImageBlobs) + std::string(digest.substr(7)) : std::string();
}

[[nodiscard]] std::string digestOfEntry(std::string_view entry) {
  if (entry.starts_with(kImageBlobs)) return "sha256:" + std::string(entry.substr(kImageBlobs.size()));
  return {};
}

[[nodiscard]] std::string stringOf(simdjson::simdjson_result<element> value) {
  std::string_view text;
  return value.get_string().get(text) ? std::string() : std::string(text);
}

[[nodiscard]] std::string stringOf(const element& value) { return stringOf(simdjson::simdjson_result<element>(element(value))); }

// The history lines of `config` that made a layer, in order: entries that
// only changed settings ("empty_layer") made none.
[[nodiscard]] std::vector<std::string> layerHistory(const object& config) {
  std::vector<std::string> lines;
  array history;
  if (config["history"].get_array().get(history)) return lines;
  for (const element step : history) {
    bool empty = false;
    if (step["empty_layer"].get_bool().get(empty)) empty = false;
    if (!empty) lines.push_back(stringOf(step["created_by"]));
  }
  return lines;
}

[[nodiscard]] std::vector<std::string> diffIds(const object& config) {
  std::vector<std::string> ids;
  array list;
  if (config["rootfs"]["diff_ids"].get_array().get(list)) return ids;
  for (const element id : list) ids.push_back(stringOf(id));
  return ids;
}

class Reader {
 public:
  explicit Reader(const ImageFiles& files) : files_(files) {}

  // The parsed file `entry`: parsed on first use only, so that a file
  // referred to many times costs one parse.
  [[nodiscard]] std::optional<element> json(std::string_view entry) {
    const auto known = parsed_.find(entry);
    if (known != parsed_.end()) return known->second;
    std::optional<element> root;
    if (const auto file = files_.find(entry); file != files_.end()) {
      parsers_.emplace_back(std::make_unique<simdjson::dom::parser>());
      element parsedRoot;
      if (!parsers_.back()->parse(file->second).get(parsedRoot)) root = parsedRoot;
    }
    parsed_.emplace(std::string(entry), root);
    return root;
  }

  // Fills the layers of `image` from its config and its layer entries.
  void addLayers(ImageManifest& image, std::string_view configEntry, const std::vector<std::string>& entries) {
    std::vector<std::string> history;
    std::vector<std::string> ids;
    if (const auto config = json(configEntry)) {
      object fields;
      if (!config->get_object().get(fields)) {
        history = layerHistory(fields);
        ids = diffIds(fields);
      }
    }
    // A layer listed again further up is taken there only.
    std::map<std::string_view, std::size_t> lastPlace;
    for (std::size_t position = 0; position < entries.size(); ++position) lastPlace[entries[position]] = position;
    for (std::size_t position = 0; position < entries.size(); ++position) {
      if (lastPlace.at(entries[position]) != position) continue;
      if (layers_ >= kImageLayerLimit) {
        reachLimit("limit reached: " + groupedDigits(kImageLayerLimit) + " image layers");
        break;
      }
      ++layers_;
      std::string digest = digestOfEntry(entries[position]);
      if (digest.empty() && position < ids.size()) digest = ids[position];
      if (digest.empty()) digest = entries[position];
      image.layers.push_back(
          ImageLayerEntry{entries[position], std::move(digest), position < history.size() ? history[position] : ""});
    }
  }

  void dockerImages(const element& manifest, std::vector<ImageManifest>& images) {
    array list;
    if (manifest.get_array().get(list)) return;
    for (const element item : list) {
      if (!follow()) return;
      const std::string config = stringOf(item["Config"]);
      ImageManifest image;
      array tags;
      if (!item["RepoTags"].get_array().get(tags) && tags.size() > 0) image.name = stringOf(tags.at(0));
      if (image.name.empty()) {
        image.name = digestOfEntry(config);
        if (image.name.empty()) image.name = "sha256:" + config.substr(0, config.rfind(".json"));
      }
      std::vector<std::string> entries;
      array layers;
      if (!item["Layers"].get_array().get(layers)) {
        for (const element layer : layers) {
          if (entries.size() >= static_cast<std::size_t>(kImageLayerLimit)) break;
          entries.push_back(stringOf(layer));
        }
      }
      if (!takeImage(image.name, config, entries)) continue;
      addLayers(image, config, entries);
      images.push_back(std::move(image));
    }
  }

  // The images of the index or manifest `descriptor` points to, named
  // `name` unless its annotations name it.
  void ociImages(const element& descriptor, std::string name, int depth, std::vector<ImageManifest>& images) {
    if (!follow()) return;
    const std::string digest = stringOf(descriptor["digest"]);
    for (const char* key : {"io.containerd.image.name", "org.opencontainers.image.ref.name"}) {
      const std::string annotated = stringOf(descriptor["annotations"][key]);
      if (!annotated.empty()) {
        name = annotated;
        break;
      }
    }
    if (name.empty()) name = digest;
    // A blob reached again under the same name gives the same images.
    if (!followed_.insert(name + '\n' + digest).second) return;
    const auto blob = json(blobOf(digest));
    if (!blob) return;
    array manifests;
    if (!(*blob)["manifests"].get_array().get(manifests)) {
      if (depth < kIndexDepth) {
        for (const element inner : manifests) {
          if (!limitReached_.empty()) return;
          ociImages(inner, name, depth + 1, images);
        }
      }
      return;
    }
    array layers;
    if ((*blob)["layers"].get_array().get(layers)) return;
    ImageManifest image{name, {}};
    std::vector<std::string> entries;
    for (const element layer : layers) {
      if (entries.size() >= static_cast<std::size_t>(kImageLayerLimit)) break;
      entries.push_back(blobOf(stringOf(layer["digest"])));
    }
    const std::string config = blobOf(stringOf((*blob)["config"]["digest"]));
    if (!takeImage(name, config, entries)) return;
    addLayers(image, config, entries);
    images.push_back(std::move(image));
  }

  [[nodiscard]] const std::string& limitReached() const { return limitReached_; }

 private:
  void reachLimit(std::string reason) {
    if (limitReached_.empty()) limitReached_ = std::move(reason);
  }

  // Counts one more descriptor followed; false once the limit was reached.
  bool follow() {
    if (!limitReached_.empty()) return false;
    if (descriptors_ >= kImageDescriptorLimit) {
      reachLimit("limit reached: " + groupedDigits(kImageDescriptorLimit) + " image manifests");
      return false;
    }
    ++descriptors_;
    return true;
  }

  // Whether the image `name` of `config` and `entries` is one to take: not
  // taken already, and within the limit.
  bool takeImage(const std::string& name, const std::string& config, const std::vector<std::string>& entries) {
    std::string key = name + '\n' + config;
    for (const std::string& entry : entries) key += '\n' + entry;
    if (taken_.contains(key)) return false;
    if (static_cast<std::int64_t>(taken_.size()) >= kImageLimit) {
      reachLimit("limit reached: " + groupedDigits(kImageLimit) + " images");
      return false;
    }
    taken_.insert(std::move(key));
    return true;
  }

  const ImageFiles& files_;
  // Each parsed document lives as long as its parser: one per file.
  std::vector<std::unique_ptr<simdjson::dom::parser>> parsers_;
  std::map<std::string, std::optional<element>, std::less<>> parsed_;  // by entry, once parsed
  std::set<std::string> followed_;  // "name\ndigest" of each descriptor followed
  std::set<std::string> taken_;     // each image taken, by name, config and layers
  std::int64_t descriptors_ = 0;
  std::int64_t layers_ = 0;
  std::string limitReached_;
};

// Whether the name of a tar's first entry is one an image archive starts
// with: its blobs or layout files, or a digest ("<64 hex>/", "<64 hex>.tar").
[[nodiscard]] bool isImageEntry(std::string_view name) {
  constexpr std::size_t kDigestDigits = 64;
  if (name.starts_with("blobs") || name == "oci-layout" || name == "index.json" || name == "manifest.json" ||
      name == "repositories") {
    return true;
  }
  return name.size() >= kDigestDigits &&
         std::all_of(name.begin(), name.begin() + kDigestDigits, [](char digit) { return std::isxdigit(static_cast<unsigned char>(digit)) != 0; });
}

// Reads up to to.size() bytes of a tar at `offset`; how many.
using ReadTarAt = std::function<std::size_t(std::span<char> to, std::int64_t offset)>;

// Whether a tar, read through `readAt`, has a first entry that an image
// archive starts with. Only such a tar is read twice: the first pass costs
// a small tar as much again, so every other one is spared it. A tar on disk
// can be read twice cheaply: its headers are found by seeking past the data.
[[nodiscard]] bool startsLikeImage(const ReadTarAt& readAt) {
  constexpr std::size_t kHeader = 512;
  constexpr std::size_t kMagicAt = 257;
  constexpr std::size_t kSizeAt = 124;
  constexpr std::size_t kTypeAt = 156;
  constexpr int kHeadersRead = 4;
  std::array<char, kHeader> header{};
  std::int64_t at = 0;
  for (int read = 0; read < kHeadersRead; ++read) {
    if (readAt(header, at) != kHeader || std::memcmp(header.data() + kMagicAt, "ustar", 5) != 0) return false;
    std::string_view name(header.data(), ::strnlen(header.data(), 100));
    while (name.starts_with("./")) name.remove_prefix(2);
    const char type = header[kTypeAt];
    // The "./" folder that leads some tars, and the extended headers of the
    // pax and GNU formats, say nothing yet: the next header is read.
    if (name.empty() || name == "." || type == 'x' || type == 'g' || type == 'L' || type == 'K') {
      const std::int64_t size = std::strtoll(std::string(header.data() + kSizeAt, 12).c_str(), nullptr, 8);
      if (size < 0 || size > (std::int64_t{1} << 40)) return false;
      at += static_cast<std::int64_t>(kHeader + (static_cast<std::size_t>(size) + kHeader - 1) / kHeader * kHeader);
      continue;
    }
    return isImageEntry(name);
  }
  return false;
}

// The small JSON files of the tar open in `reader`, read in one pass over
// its headers.
[[nodiscard]] ImageFiles describingFiles(archive* reader, std::int64_t entryLimit) {
  ImageFiles files;
  std::size_t kept = 0;
  MemberWalk entries(reader, {}, entryLimit);
  std::vector<std::uint8_t> text(kLargestImageDescription + 1);
  while (entries.next()) {
    if (!mayDescribeImage(entries.name())) continue;
    MemberData data(reader, false);
    // The first byte tells JSON from a layer blob, which is not read on.
    std::size_t size = data.read(std::span(text).first(1));
    if (size == 0 || (text[0] != '{' && text[0] != '[')) continue;
    while (size < text.size()) {
      const std::size_t count = data.read(std::span(text).subspan(size));
      if (count == 0) break;
      size += count;
    }
    if (size > kLargestImageDescription || data.failed()) continue;
    if ((kept += size) > kAllImageDescriptions) break;
    files.emplace(entries.name(), std::string(reinterpret_cast<const char*>(text.data()), size));
  }
  return files;
}

// The unpacked bytes of the compressed file open on `fd`, from its start,
// as the scan unpacks them (the one member of a CompressedStream), read
// with pread so that the scan's own reading of the file is not disturbed.
class UnpackedFile {
 public:
  UnpackedFile(int fd, std::int64_t decoderMemory)
      : reads_([this, fd]() -> std::optional<ByteView> {
          const std::size_t count = readAt(fd, block_, offset_);
          offset_ += static_cast<std::int64_t>(count);
          return ByteView(block_.data(), count);
        }),
        head_(block_.data(), readAt(fd, block_, 0)),
        stream_(head_, reads_, decoderMemory) {
    if (stream_.reader() == nullptr) return;
    MemberWalk entries(stream_, {}, 1);
    if (entries.next()) data_.emplace(stream_.reader());
  }

  // The next bytes, as a PullBlock hands them out.
  [[nodiscard]] std::optional<ByteView> pull() {
    if (!data_) return std::nullopt;
    const std::size_t count = data_->read(out_);
    if (count == 0) return data_->failed() ? std::nullopt : std::optional<ByteView>(ByteView{});
    return ByteView(out_.data(), count);
  }

 private:
  std::vector<std::uint8_t> block_ = std::vector<std::uint8_t>(64 * 1024);
  std::vector<std::uint8_t> out_ = std::vector<std::uint8_t>(64 * 1024);
  std::int64_t offset_ = 0;
  PullBlock reads_;
  ByteView head_;  // the file's first bytes, in block_ until the first read
  CompressedStream stream_;
  std::optional<MemberData> data_;
};

}  // namespace

ImageLayout imagesIn(const ImageFiles& files) {
  ImageLayout layout;
  Reader reader(files);
  if (const auto manifest = reader.json("manifest.json")) {
    reader.dockerImages(*manifest, layout.images);
  } else if (files.contains("oci-layout")) {
    const auto index = reader.json("index.json");
    array manifests;
    if (index && !(*index)["manifests"].get_array().get(manifests)) {
      for (const element descriptor : manifests) {
        if (!reader.limitReached().empty()) break;
        reader.ociImages(descriptor, {}, 1, layout.images);
      }
    }
  }
  layout.limitReached = reader.limitReached();
  return layout;
}

bool startsLikeImage(ByteView unpackedStart) {
  return startsLikeImage([unpackedStart](std::span<char> to, std::int64_t offset) -> std::size_t {
    if (offset < 0 || static_cast<std::size_t>(offset) >= unpackedStart.size()) return 0;
    const std::size_t count = std::min(to.size(), unpackedStart.size() - static_cast<std::size_t>(offset));
    std::memcpy(to.data(), unpackedStart.data() + offset, count);
    return count;
  });
}

ImageLayout readImageLayout(int fd, std::int64_t entryLimit) {
  const auto readFile = [fd](std::span<char> to, std::int64_t offset) {
    return readAt(fd, std::span(reinterpret_cast<std::uint8_t*>(to.data()), to.size()), offset);
  };
  if (!startsLikeImage(readFile) || ::lseek(fd, 0, SEEK_SET) != 0) return {};
  std::vector<std::uint8_t> block(64 * 1024);
  FileSource source{fd, block};
  const ArchiveReader reader = newArchiveReader();
  if (!reader || !openOnFile(reader.get(), source)) return {};
  return imagesIn(describingFiles(reader.get(), entryLimit));
}

ImageLayout readCompressedImageLayout(int fd, const ArchiveLimits& limits) {
  UnpackedFile unpacked(fd, limits.decoderMemory);
  PullBlock pull = [&] { return unpacked.pull(); };
  const ArchiveReader reader = newArchiveReader();
  if (!reader || !openOnStream(reader.get(), pull)) return {};
  return imagesIn(describingFiles(reader.get(), limits.entries));
}

}  // namespace vellum::detail
