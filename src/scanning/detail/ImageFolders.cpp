// SPDX-License-Identifier: MIT
#include "scanning/detail/ImageFolders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "archive/StoredMembers.h"

#include "scanning/detail/OpenBeneath.h"

namespace vellum::detail {
namespace {

// Ties the findings in an image's layer files to the one unpacking of the whole image. claim()
// finds or makes the shared state of a blob's folder and picks one caller to unpack it. Each
// layer's own hit then goes through reportOwn(), which holds it in that state until unpacked()
// stores the layers' members; from then on hits are filtered against those members and reported
// directly. One mutex guards the folder map and the states' mutable parts, but neither the reading
// of a layout nor onHit runs under it.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder `folder` below the root `root`, open as `rootFolder`, with no
// link followed; not open when it is not below the root.
FileDescriptor openImageFolder(const std::string& folder, const std::string& root, int rootFolder) {
  // The separator check keeps siblings out: with root "/a/b", the folder "/a/bc" has the prefix,
  // but 'c' follows it, not '/'.
  const bool below = folder == root || (folder.starts_with(root) && (root.ends_with('/') || folder[root.size()] == '/'));
  if (!below) return FileDescriptor();
  if (rootFolder < 0) return FileDescriptor(::open(folder.c_str(), kFolderFlags));
  std::string_view relative(folder);
  relative.remove_prefix(root.size());
  while (relative.starts_with('/')) relative.remove_prefix(1);
  return FileDescriptor(relative.empty() ? ::openat(rootFolder, ".", kFolderFlags)
                                         : openBeneath(rootFolder, relative, kFolderFlags));
}

}  // namespace

ImageFolders::Claim ImageFolders::claim(const std::string& path, const std::string& root, int rootFolder,
                                        const ArchiveLimits& limits) {
  const ImageFolder::BlobPlace place = ImageFolder::placeOfBlob(path);
  if (place.folder.empty()) return {};
  std::shared_ptr<Folder> folder;
  {
    const std::lock_guard guard(lock_);
    std::shared_ptr<Folder>& known = folders_[place.folder];
    if (!known) known = std::make_shared<Folder>();
    folder = known;
  }
  // Run outside lock_, so a slow folder delays only the threads that need this same layout.
  std::call_once(folder->read, [&] {
    folder->layout = ImageFolder::read(openImageFolder(place.folder, root, rootFolder), place.folder, limits);
  });
  if (!folder->layout || !folder->layout->hasLayer(place.blob)) return {};
  const std::lock_guard guard(lock_);
  // Reached only by files the layout names as layers, so a stray file cannot use up the claim.
  const bool mine = !folder->claimed;
  folder->claimed = true;
  return {folder->layout, mine, place.blob, folder};
}

Hit ImageFolders::withoutMembersCopies(Held held,
                                       const std::map<std::string, ArchiveScanResult::StoredLayer, std::less<>>& layers) {
  const auto layer = layers.find(held.blob);
  // Only the very file the image's unpacking read: another one now under
  // the blob's name says nothing of this one's bytes.
  if (layer != layers.end() && layer->second.device == held.device && layer->second.inode == held.inode &&
      layer->second.size == held.size) {
    dropFoundInMembers(held.hit.found, layer->second.members);
  }
  return std::move(held.hit);
}

void ImageFolders::reportOwn(const Claim& claim, int fd, Hit hit, const std::function<void(Hit)>& onHit) {
  struct stat status {};
  Held held{std::move(hit), claim.blob};
  if (::fstat(fd, &status) == 0) {
    held.device = static_cast<std::uint64_t>(status.st_dev);
    held.inode = static_cast<std::uint64_t>(status.st_ino);
    held.size = static_cast<std::int64_t>(status.st_size);
  }
  Hit reported;
  {
    const std::lock_guard guard(lock_);
    // Tested and queued under the lock unpacked() takes to set the flag and empty the queue, so no
    // hit slips in between. A held hit leaves only through unpacked(), which the claim's owner
    // must therefore call.
    if (!claim.state->unpacked) {
      claim.state->held.push_back(std::move(held));
      return;
    }
    reported = withoutMembersCopies(std::move(held), claim.state->layers);
  }
  // A hit whose findings were all dropped as copies is not reported.
  if (!reported.found.empty()) onHit(std::move(reported));
}

void ImageFolders::unpacked(const Claim& claim, const ArchiveScanResult& scanned, const std::function<void(Hit)>& onHit) {
  std::vector<Hit> reported;
  {
    const std::lock_guard guard(lock_);
    claim.state->unpacked = true;
    claim.state->layers = scanned.storedLayers;
    for (Held& held : claim.state->held) reported.push_back(withoutMembersCopies(std::move(held), claim.state->layers));
    claim.state->held.clear();
  }
  for (Hit& hit : reported) {
    if (!hit.found.empty()) onHit(std::move(hit));
  }
}

}  // namespace vellum::detail
