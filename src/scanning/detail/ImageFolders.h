// SPDX-License-Identifier: MIT
// The images kept as folders that a scan meets (archive/ImageFolder.h).
// Their layers are files the workers meet one by one, in any order and on
// any thread; the whole image is unpacked once, by the worker that meets
// one of its layers first, and the other layers are then only searched as
// the files they are.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/ArchiveLimits.h"
#include "archive/ArchiveScan.h"
#include "archive/ImageFolder.h"

namespace vellum::detail {

class ImageFolders {
  struct Folder;

 public:
  struct Claim {
    std::shared_ptr<const ImageFolder> folder;  // null: the file is no layer of an image folder
    bool mine = false;                          // the caller unpacks the image
    std::string blob{};                         // the claimed file's blob in the folder
    std::shared_ptr<Folder> state{};
  };

  // For the archive at `path`: the image folder whose layer it is, if any,
  // and whether the caller is the first to claim that image. The folder's
  // layout is read once, by the first caller; the others wait for it. The
  // folder is opened below `rootFolder`, the scan's root `root` held open
  // (-1: none is, and the folder is opened by its path), with no link
  // followed on the way: one outside the root, or reached through a link,
  // holds no image, and its layers are archives like any other.
  [[nodiscard]] Claim claim(const std::string& path, const std::string& root, int rootFolder,
                            const ArchiveLimits& limits);

  // Reports `hit`, the findings of the claimed layer blob's own bytes (the
  // file open as `fd`), once its image is unpacked: a copy in a member of
  // the blob that the image's unpacking searched, stored as it is, is that
  // member's and is dropped. Until then the hit is held, for unpacked().
  void reportOwn(const Claim& claim, int fd, Hit hit, const std::function<void(Hit)>& onHit);

  // The image of `claim`, the caller's own (Claim::mine), was unpacked as
  // `scanned` says: the hits held for its blobs are reported.
  void unpacked(const Claim& claim, const ArchiveScanResult& scanned, const std::function<void(Hit)>& onHit);

 private:
  // A blob's own hit, with the file it was found in.
  struct Held {
    Hit hit;
    std::string blob;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
  };

  struct Folder {
    std::once_flag read;
    std::shared_ptr<const ImageFolder> layout;
    bool claimed = false;   // guarded by lock_
    bool unpacked = false;  // guarded by lock_, as are the two below
    std::map<std::string, ArchiveScanResult::StoredLayer, std::less<>> layers;
    std::vector<Held> held;
  };

  // `held` without the copies that members of its blob hold, as `layers` say.
  static Hit withoutMembersCopies(Held held, const std::map<std::string, ArchiveScanResult::StoredLayer, std::less<>>& layers);

  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Folder>, std::less<>> folders_;
};

}  // namespace vellum::detail
