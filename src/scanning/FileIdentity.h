// SPDX-License-Identifier: MIT
// A file as the system knows it, whatever its name: its device and inode.
#pragma once

#include <sys/types.h>

#include <compare>
#include <optional>
#include <string>

namespace vellum {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` (its final symbolic link followed); no
// value when it cannot be examined.
[[nodiscard]] std::optional<FileIdentity> identityOf(const std::string& path);

}  // namespace vellum
