// SPDX-License-Identifier: MIT
// The ways into an unpacking: a file on disk (with a first look for a
// container image's manifests), the layers of an image kept as a folder,
// and a stream read once. Each makes one detail::Unpacking for the file
// and says what it made of it; the unpacking itself is in detail/.
#include "archive/ArchiveScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "archive/ArchiveSniff.h"
#include "archive/ImageFolder.h"
#include "archive/MemberPath.h"
#include "archive/detail/ArchiveReader.h"
#include "archive/detail/ImageLayout.h"
#include "archive/detail/ImageScan.h"
#include "archive/detail/Unpacking.h"
#include "archive/detail/ZipLayout.h"
#include "base/FileDescriptor.h"

namespace vellum {

ArchiveScan::ArchiveScan(const Matcher& matcher, const std::vector<Target>& targets, ArchiveLimits limits)
    : matcher_(matcher), targets_(targets), limits_(limits) {}

std::size_t ArchiveScan::scratchSize() const {
  return (2 * static_cast<std::size_t>(std::max(limits_.depth, 1)) + 1) * detail::kBlock;
}

ArchiveScanResult ArchiveScan::scan(int fd, const std::string& path, std::span<std::uint8_t> scratch,
                                    const std::function<void(Hit)>& onHit,
                                    const std::function<bool()>& stopRequested) const {
  struct stat before {};
  if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) return {std::string(detail::kDamaged)};
  const detail::Utf8Names utf8Names;

  // Container images: a first pass reads their manifests, and their
  // layers' hits are named by image and layer (ImageScan.h). A tar on disk
  // is looked at before the scan, one compressed as a whole once its
  // first bytes are unpacked.
  std::optional<detail::ImageScan> images;
  const std::function<void(Hit)> route = [&](Hit hit) {
    if (images) {
      images->take(std::move(hit), onHit);
    } else {
      onHit(std::move(hit));
    }
  };
  detail::Unpacking unpacking(*this, scratch, route, stopRequested, static_cast<std::int64_t>(before.st_size));
  const auto readImages = [&](detail::ImageLayout found) {
    if (!found.limitReached.empty()) unpacking.shortfall(found.limitReached);
    if (found.images.empty()) return;
    images.emplace(path, std::move(found.images));
    unpacking.noteMembers([&](const std::vector<Member>& steps) { images->noteMember(steps); });
  };
  readImages(detail::readImageLayout(fd, limits_.entries));
  unpacking.lookAtUnpackedStart([&](ByteView start) {
    if (!images && detail::startsLikeImage(start)) readImages(detail::readCompressedImageLayout(fd, limits_));
  });
  const std::span<std::uint8_t> block = unpacking.block(0);
  // The head is read as the scan's own first block, holes as zeros.
  const ByteView head(block.data(), detail::readAt(fd, block.first(kSniffLength), 0));
  if (declaredDecoderMemory(head) > limits_.decoderMemory) return {std::string(detail::kTooMuchMemory)};
  unpacking.file(fd, static_cast<std::int64_t>(before.st_size), head, {path, detail::lastComponent(path), 1}, block);
  if (images) images->finish(onHit);

  struct stat after {};
  if (::fstat(fd, &after) != 0 || after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    unpacking.shortfall(detail::kChanged);
  }
  return {unpacking.reason(), unpacking.storedMembers()};
}

ArchiveScanResult ArchiveScan::scanImageFolder(const ImageFolder& folder, std::span<std::uint8_t> scratch,
                                               const std::function<void(Hit)>& onHit,
                                               const std::function<bool()>& stopRequested) const {
  const detail::Utf8Names utf8Names;
  detail::ImageScan images(folder.path(), folder.images());
  const std::function<void(Hit)> route = [&](Hit hit) { images.take(std::move(hit), onHit); };
  std::string reason;
  const auto shortfall = [&](std::string_view why) {
    if (reason.empty()) reason = why;
  };
  ArchiveScanResult result;
  if (!folder.limitReached().empty()) shortfall(folder.limitReached());
  for (const std::string& blob : folder.layerBlobs()) {
    if (stopRequested && stopRequested()) break;
    const FileDescriptor file(folder.openBlob(blob));
    struct stat status {};
    if (!file.isOpen() && errno == ELOOP) {
      shortfall(detail::kLinkNotFollowed);
      continue;
    }
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
      shortfall(detail::kDamaged);  // a layer the image lists is missing
      continue;
    }
    detail::Unpacking unpacking(*this, scratch, route, stopRequested, static_cast<std::int64_t>(status.st_size));
    unpacking.noteMembers([&](const std::vector<Member>& steps) { images.noteMember(steps); });
    const std::span<std::uint8_t> block = unpacking.block(0);
    const ByteView head(block.data(), detail::readAt(file.get(), block.first(kSniffLength), 0));
    if (declaredDecoderMemory(head) > limits_.decoderMemory) {
      shortfall(detail::kTooMuchMemory);
      continue;
    }
    // Its files are named as members of the layer's blob, which the image
    // scan then names by image.
    const std::string layerPath = joinMember(folder.path(), blob);
    unpacking.file(file.get(), static_cast<std::int64_t>(status.st_size), head,
                   {layerPath, detail::lastComponent(blob), 1}, block, {Member{blob, 0}});
    if (const std::string why = unpacking.reason(); !why.empty()) shortfall(why);
    result.storedLayers.emplace(blob, ArchiveScanResult::StoredLayer{static_cast<std::uint64_t>(status.st_dev),
                                                                     static_cast<std::uint64_t>(status.st_ino),
                                                                     static_cast<std::int64_t>(status.st_size),
                                                                     unpacking.storedMembers()});
  }
  images.finish(onHit);
  result.notFullySearched = std::move(reason);
  return result;
}

ArchiveScanResult ArchiveScan::scanStream(int fd, const std::string& path, std::span<std::uint8_t> scratch,
                                          const std::function<void(Hit)>& onHit,
                                          const std::function<bool()>& stopRequested) const {
  const detail::Utf8Names utf8Names;
  detail::Unpacking unpacking(*this, scratch, onHit, stopRequested, 0);
  unpacking.stream(fd, path);
  return {unpacking.reason()};
}

}  // namespace vellum
