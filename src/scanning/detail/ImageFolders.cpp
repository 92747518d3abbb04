// SPDX-License-Identifier: MIT
#include "scanning/detail/ImageFolders.h"

namespace vellum::detail {

// Finds the image folder a blob path belongs to, reading its layout outside the lock so that a
// slow folder holds up only the workers asking for that same one.
ImageFolders::Claim ImageFolders::claim(const std::string& path, const ArchiveLimits& limits) {
  const ImageFolder::BlobPlace place = ImageFolder::placeOfBlob(path);
  if (place.folder.empty()) return {};
  std::shared_ptr<Folder> folder;
  {
    const std::lock_guard guard(lock_);
    std::shared_ptr<Folder>& known = folders_[place.folder];
    if (!known) known = std::make_shared<Folder>();
    folder = known;
  }
  std::call_once(folder->read, [&] { folder->layout = ImageFolder::read(place.folder, limits); });
  if (!folder->layout || !folder->layout->hasLayer(place.blob)) return {};
  const std::lock_guard guard(lock_);
  // Reached only for a listed layer: a blob the layout does not name leaves the claim open.
  const bool mine = !folder->claimed;
  folder->claimed = true;
  return {folder->layout, mine};
}

}  // namespace vellum::detail
