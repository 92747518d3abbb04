// SPDX-License-Identifier: MIT
// The type of each mounted file system, by its device, as this process's
// mount namespace lists them (/proc/self/mountinfo): "ext4", "nfs4",
// "fuse.sshfs", "squashfs". statfs(2) alone cannot tell a share mounted
// through FUSE from a local FUSE file system; the listed type can, as
// updatedb's PRUNEFS relies on.
//
//   const MountTable mounts = MountTable::ofThisProcess();
//   const std::string_view type = mounts.typeOf(status.st_dev);
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <unordered_map>

namespace vellum::detail {

class MountTable {
 public:
  // Nothing known: every typeOf() is empty.
  MountTable() = default;

  // Reads /proc/self/mountinfo; empty when it cannot be read (no /proc).
  [[nodiscard]] static MountTable ofThisProcess();

  // The table of a mountinfo text, one mount a line. Lines it cannot read
  // are left out.
  [[nodiscard]] static MountTable parse(std::string_view mountinfo);

  // The type of the file system on `device` (stat's st_dev), or empty when
  // no mount lists it.
  [[nodiscard]] std::string_view typeOf(dev_t device) const;

 private:
  std::unordered_map<dev_t, std::string> types_;
};

}  // namespace vellum::detail
