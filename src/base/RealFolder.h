// SPDX-License-Identifier: MIT
// A folder held open by where it really is. The path is walked from "/" one
// component at a time, each opened with no link followed; a symbolic link
// met on the way is read and its target walked in turn, and ".." goes up
// from the folder really reached, as the kernel's own lookup would. What is
// found is the folder's descriptor and its real path (no link, no "..", no
// "."), both fixed at the moment of the walk: a link swapped in afterwards
// changes neither, so what is created through the descriptor lands in the
// folder that was judged.
//
//   RealFolder folder = RealFolder::open("~/link/runs");
//   if (!folder.isOpen()) return folder.error();
//   ::openat(folder.descriptor(), "run.json", O_WRONLY | O_CREAT | O_EXCL, 0600);
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "base/FileDescriptor.h"

namespace vellum {

class RealFolder {
 public:
  // Walks `path` (relative to the working folder unless absolute). Fails
  // with ENOENT when a component is missing, ENOTDIR when one is not a
  // folder, ELOOP after 40 links, or the system's reason for one that
  // cannot be opened.
  [[nodiscard]] static RealFolder open(const std::filesystem::path& path);

  // The deepest existing folder on `path`: the folder itself when it exists,
  // otherwise the last of its ancestors that does (a folder yet to be made
  // is made in it). Fails as open() does for any other reason than a
  // missing component.
  [[nodiscard]] static RealFolder openDeepestExisting(const std::filesystem::path& path);

  // The folder `name` directly inside this one, not followed if it is a
  // link (ENOTDIR then): for a folder just made here.
  [[nodiscard]] RealFolder child(const std::string& name) const;

  [[nodiscard]] bool isOpen() const { return descriptor_.isOpen(); }
  [[nodiscard]] std::error_code error() const { return error_; }

  // An O_PATH descriptor: usable as the folder of the *at() calls and for
  // fstat, not for reading the listing.
  [[nodiscard]] int descriptor() const { return descriptor_.get(); }

  // The absolute path the folder had when it was walked to.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // Whether this folder is `folder` or lies inside it (both real).
  [[nodiscard]] bool isWithin(const RealFolder& folder) const;

 private:
  FileDescriptor descriptor_;
  std::filesystem::path path_;
  std::error_code error_;
};

}  // namespace vellum
