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
// A SHA-256 digest is 32 bytes, written as two hex digits each.
constexpr std::size_t kDigestDigits = 64;

// Uppercase digits are refused, so a digest has one spelling and names can be compared as plain
// text. No "/" or "." passes either, so a digest cannot lead to another folder.
[[nodiscard]] bool isDigest(std::string_view digits) {
  return digits.size() == kDigestDigits && std::all_of(digits.begin(), digits.end(), [](char digit) {
           return (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f');
         });
}

// The text of the regular file `name` in the folder open as `folder`, when
// it is at most kLargestImageDescription bytes; empty otherwise.
[[nodiscard]] std::string smallFile(int folder, const char* name) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that bears the name. The type is checked on
  // the open descriptor, so the file checked is the file read.
  const FileDescriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  WholeFile read = readWholeStream(file.get(), kLargestImageDescription);
  return read.isRead() ? std::move(read.bytes) : std::string();
}

}  // namespace

ImageFolder::BlobPlace ImageFolder::placeOfBlob(std::string_view path) {
  // Also keeps the subtraction below from wrapping. The blob's name takes 13 + 64 = 77 characters,
  // so a path needs at least 78.
  if (path.size() <= kImageBlobs.size() + kDigestDigits) return {};
  const std::string_view blob = path.substr(path.size() - kImageBlobs.size() - kDigestDigits);
  const std::string_view folder = path.substr(0, path.size() - blob.size());
  // The "/" makes "blobs" a whole path component: in "/srv/myblobs/sha256/HEX" the folder part
  // would be "/srv/my", which is refused.
  if (!isBlobName(blob) || !folder.ends_with('/')) return {};
  // "/srv/app//" becomes "/srv/app", while a lone "/" stays, as an empty path would not name the
  // root.
  std::string_view trimmed = folder;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return {std::string(trimmed), std::string(blob)};
}

bool ImageFolder::isBlobName(std::string_view name) {
  return name.starts_with(kImageBlobs) && isDigest(name.substr(kImageBlobs.size()));
}

// O_NOFOLLOW guards only a path's last component, so "blobs" and "sha256" are opened one by one.
// The caller owns the descriptor returned.
int ImageFolder::openBlobFolder(const std::string& folder) {
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.isOpen()) return -1;
  const FileDescriptor blobs(::openat(root.get(), "blobs", kFolderFlags));
  if (!blobs.isOpen()) return -1;
  return ::openat(blobs.get(), "sha256", kFolderFlags);
}

int ImageFolder::openBlob(std::string_view name) const {
  // No system call has failed here, so errno is set by hand.
  if (!isBlobName(name)) {
    errno = EINVAL;
    return -1;
  }
  const FileDescriptor blobs(openBlobFolder(path_));
  if (!blobs.isOpen()) return -1;
  const std::string digest(name.substr(kImageBlobs.size()));
  return ::openat(blobs.get(), digest.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

std::shared_ptr<const ImageFolder> ImageFolder::read(const std::string& folder, const ArchiveLimits& limits) {
  const FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.isOpen()) return nullptr;
  detail::ImageFiles files;
  for (const char* name : {"oci-layout", "index.json"}) {
    std::string text = smallFile(root.get(), name);
    if (text.empty()) return nullptr;
    files.emplace(name, std::move(text));
  }
  // Every JSON blob, for the manifests and configs the index leads to.
  const int blobsFd = openBlobFolder(folder);
  if (blobsFd < 0) return nullptr;
  // On success the stream owns blobsFd and closedir() closes it; on failure it is still ours to
  // close.
  DIR* const listing = ::fdopendir(blobsFd);
  if (listing == nullptr) {
    ::close(blobsFd);
    return nullptr;
  }
  std::size_t kept = 0;
  std::int64_t entries = 0;
  while (const dirent* entry = ::readdir(listing)) {
    // Counts every entry, "." and ".." and stray names too, so the limit bounds the listing
    // itself. What was gathered before it is still used.
    if (++entries > limits.entries) break;
    if (!isDigest(entry->d_name)) continue;
    std::string text = smallFile(::dirfd(listing), entry->d_name);
    // Passes over layers: one too large comes back empty, a small compressed one fails on its
    // first byte.
    if (text.empty() || (text.front() != '{' && text.front() != '[')) continue;
    // The blob that crosses the limit is dropped and ends the reading: of blobs of 1 MiB each, 16
    // are kept and the 17th stops the loop.
    if ((kept += text.size()) > kAllImageDescriptions) break;
    files.emplace(std::string(kImageBlobs) + entry->d_name, std::move(text));
  }
  ::closedir(listing);
  std::vector<detail::ImageManifest> images = detail::imagesIn(files);
  if (images.empty()) return nullptr;
  // The constructor is private, out of std::make_shared's reach.
  return std::shared_ptr<const ImageFolder>(new ImageFolder(folder, std::move(images)));
}

ImageFolder::ImageFolder(std::string path, std::vector<detail::ImageManifest> images)
    : path_(std::move(path)), images_(std::make_unique<const std::vector<detail::ImageManifest>>(std::move(images))) {
  // Images often share layers: with A, B in one and A, C in the next, layerBlobs_ becomes A, B, C.
  // The set tells what is new, the vector keeps the order.
  for (const detail::ImageManifest& image : *images_) {
    for (const detail::ImageLayerEntry& layer : image.layers) {
      // A digest that is no plain blob name names no file of the folder.
      if (isBlobName(layer.entry) && layers_.insert(layer.entry).second) layerBlobs_.push_back(layer.entry);
    }
  }
}

// Defined here because the header only declares ImageManifest, and destroying the vector needs the
// whole type.
ImageFolder::~ImageFolder() = default;

}  // namespace vellum
