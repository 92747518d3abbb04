// SPDX-License-Identifier: MIT
#include "base/PrivateFolder.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/FileDescriptor.h"

namespace vellum {

std::error_code createPrivateFolders(const std::filesystem::path& folder, const InvokingUser& user) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    struct stat status {};
    if (::stat(partial.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      continue;
    }
    if (::mkdir(partial.c_str(), 0700) != 0) {
      // EEXIST: another process made it in between, which is as good.
      if (errno == EEXIST) continue;
      return lastError();
    }
    if (!user.adoptFolder(partial)) return lastError();
  }
  return {};
}

}  // namespace vellum
