// SPDX-License-Identifier: MIT
#include "archive/ImageFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>

#include "archive/detail/ImageLayout.h"
#include "base/FileDescriptor.h"
#include "base/WholeFile.h"

namespace vellum {
namespace {

using detail::kAllImageDescriptions;
using detail::kImageBlobs;
using detail::kLargestImageDescription;
constexpr std::size_t kDigestDigits = 64;

// Upper-case hex fails here. As only these characters pass, a digest can hold no slash or dot, so
// it names a direct entry of the folder it is opened in.
[[nodiscard]] bool isDigest(std::string_view digits) {
  return digits.size() == kDigestDigits && std::all_of(digits.begin(), digits.end(), [](char digit) {
           return (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f');
         });
}

// The text of the regular file `name` in the folder open as `folder`, when
// it is at most kLargestImageDescription bytes; empty otherwise.
[[nodiscard]] std::string smallFile(int folder, const char* name) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer. The type is then checked on
  // the open descriptor, so a rename in between changes nothing.
  const FileDescriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  WholeFile read = readWholeStream(file.get(), kLargestImageDescription);
  return read.isRead() ? std::move(read.bytes) : std::string();
}

}  // namespace

ImageFolder::BlobPlace ImageFolder::placeOfBlob(std::string_view path) {
  // The "or equal" leaves at least one character for the folder: a bare blob name gives an empty
  // place.
  if (path.size() <= kImageBlobs.size() + kDigestDigits) return {};
  const std::string_view blob = path.substr(path.size() - kImageBlobs.size() - kDigestDigits);
  const std::string_view folder = path.substr(0, path.size() - blob.size());
  // Without the slash test, a directory whose name merely ends like the start of kImageBlobs would
  // be cut in two.
  if (!isBlobName(blob) || !folder.ends_with('/')) return {};
  // "/srv/img//" becomes "/srv/img", while "/" stays as it is.
  std::string_view trimmed = folder;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return {std::string(trimmed), std::string(blob)};
}

bool ImageFolder::isBlobName(std::string_view name) {
  return name.starts_with(kImageBlobs) && isDigest(name.substr(kImageBlobs.size()));
}

// The caller owns the descriptor returned. On -1 errno is set, by the check here or by openat.
int ImageFolder::openBlob(std::string_view name) const {
  if (!isBlobName(name)) {
    errno = EINVAL;
    return -1;
  }
  // openat needs a terminated string, which a view does not promise.
  const std::string digest(name.substr(kImageBlobs.size()));
  return ::openat(blobs_.get(), digest.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

std::shared_ptr<const ImageFolder> ImageFolder::read(FileDescriptor folder, std::string path, const ArchiveLimits& limits) {
  if (!folder.isOpen()) return nullptr;
  detail::ImageFiles files;
  for (const char* name : {"oci-layout", "index.json"}) {
    std::string text = smallFile(folder.get(), name);
    if (text.empty()) return nullptr;
    files.emplace(name, std::move(text));
  }
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  // Opened one level at a time because O_NOFOLLOW guards only the last component of a path.
  const FileDescriptor blobsParent(::openat(folder.get(), "blobs", kFolderFlags));
  if (!blobsParent.isOpen()) return nullptr;
  FileDescriptor blobs(::openat(blobsParent.get(), "sha256", kFolderFlags));
  if (!blobs.isOpen()) return nullptr;
  // Every JSON blob, for the manifests and configs the index leads to.
  const int listed = ::openat(blobs.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return nullptr;
  // The listing takes over `listed` and closedir closes it, so `blobs` stays open for the reads
  // below and for the finished object. If fdopendir fails, `listed` is still ours to close.
  DIR* const listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return nullptr;
  }
  std::size_t kept = 0;
  std::int64_t entries = 0;
  while (const dirent* entry = ::readdir(listing)) {
    // Counts every entry, "." and ".." included. What was gathered before the break is still used.
    if (++entries > limits.entries) break;
    if (!isDigest(entry->d_name)) continue;
    std::string text = smallFile(blobs.get(), entry->d_name);
    if (text.empty() || (text.front() != '{' && text.front() != '[')) continue;
    // The size is added before the test, so the blob that crosses the total is left out and ends
    // the listing.
    if ((kept += text.size()) > kAllImageDescriptions) break;
    files.emplace(std::string(kImageBlobs) + entry->d_name, std::move(text));
  }
  ::closedir(listing);
  detail::ImageLayout layout = detail::imagesIn(files);
  if (layout.images.empty()) return nullptr;
  std::shared_ptr<ImageFolder> image(new ImageFolder(std::move(path), std::move(blobs), std::move(layout.images)));
  image->limitReached_ = std::move(layout.limitReached);
  return image;
}

ImageFolder::ImageFolder(std::string path, FileDescriptor blobs, std::vector<detail::ImageManifest> images)
    : path_(std::move(path)), blobs_(std::move(blobs)), images_(std::make_unique<const std::vector<detail::ImageManifest>>(std::move(images))) {
  // Reads the member, since the parameter has been moved from. Layers A, B and A, C of two images
  // give A, B, C: each blob once, in the order first met.
  for (const detail::ImageManifest& image : *images_) {
    for (const detail::ImageLayerEntry& layer : image.layers) {
      // A digest that is no plain blob name names no file of the folder.
      if (isBlobName(layer.entry) && layers_.insert(layer.entry).second) layerBlobs_.push_back(layer.entry);
    }
  }
}

ImageFolder::~ImageFolder() = default;

}  // namespace vellum
