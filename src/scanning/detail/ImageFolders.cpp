// SPDX-License-Identifier: MIT
#include "scanning/detail/ImageFolders.h"

#include <fcntl.h>

#include "scanning/detail/OpenBeneath.h"

namespace vellum::detail {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder `folder` below the root `root`, open as `rootFolder`, with no
// link followed; not open when it is not below the root.
FileDescriptor openImageFolder(const std::string& folder, const std::string& root, int rootFolder) {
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
  std::call_once(folder->read, [&] {
    folder->layout = ImageFolder::read(openImageFolder(place.folder, root, rootFolder), place.folder, limits);
  });
  if (!folder->layout || !folder->layout->hasLayer(place.blob)) return {};
  const std::lock_guard guard(lock_);
  const bool mine = !folder->claimed;
  folder->claimed = true;
  return {folder->layout, mine};
}

}  // namespace vellum::detail
