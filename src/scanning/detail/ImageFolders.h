// SPDX-License-Identifier: MIT
// The images kept as folders that a scan meets (archive/ImageFolder.h).
// Their layers are files the workers meet one by one, in any order and on
// any thread; the whole image is unpacked once, by the worker that meets
// one of its layers first, and the other layers are then only searched as
// the files they are.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "archive/ArchiveLimits.h"
#include "archive/ImageFolder.h"

namespace vellum::detail {

class ImageFolders {
 public:
  struct Claim {
    std::shared_ptr<const ImageFolder> folder;  // null: the file is no layer of an image folder
    bool mine = false;                          // the caller unpacks the image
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

 private:
  struct Folder {
    std::once_flag read;
    std::shared_ptr<const ImageFolder> layout;
    bool claimed = false;  // guarded by lock_
  };

  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Folder>, std::less<>> folders_;
};

}  // namespace vellum::detail
