// SPDX-License-Identifier: MIT
#include "scanning/FileIdentity.h"

#include <sys/stat.h>

namespace vellum {

// Hard links and symbolic links to one file give equal results, since stat supplies device and
// inode.
std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace vellum
