// SPDX-License-Identifier: MIT
#include "base/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/FileDescriptor.h"
#include "base/RealFolder.h"

namespace vellum {

std::error_code createPrivateFolders(const std::filesystem::path& folder, const InvokingUser& user) {
  std::filesystem::path partial;
  RealFolder parent = folder.is_relative() ? RealFolder::open(".") : RealFolder();
  for (const auto& part : folder) {
    partial /= part;
    RealFolder existing = RealFolder::open(partial);
    if (existing.isOpen()) {
      parent = std::move(existing);
      continue;
    }
    const std::string name = part.string();
    if (existing.error() != std::errc::no_such_file_or_directory || !parent.isOpen() || name == "." || name == "..") {
      return existing.error();
    }
    // Made in the folder just judged, and handed over through its own
    // descriptor: a link put in either's place meanwhile changes neither.
    const bool made = ::mkdirat(parent.descriptor(), name.c_str(), 0700) == 0;
    // EEXIST: another process made it in between, which is as good.
    if (!made && errno != EEXIST) return lastError();
    RealFolder created = parent.child(name);
    if (!created.isOpen()) return created.error();
    if (made && !user.adoptFolder(parent, created)) return lastError();
    parent = std::move(created);
  }
  return {};
}

}  // namespace vellum
