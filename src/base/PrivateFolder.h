// SPDX-License-Identifier: MIT
// Creating the folders that hold the user's runs and certificates: each
// missing folder is made private to the user (0700), since the files in it
// name the user's files, and, under sudo, given to the invoking user where
// InvokingUser says so. Folders that exist keep their mode and owner.
//
//   if (std::error_code error = createPrivateFolders(folder)) return error;
#pragma once

#include <filesystem>
#include <system_error>

#include "base/InvokingUser.h"

namespace vellum {

// Creates `folder` and every missing folder above it as described above.
// Fails with ENOTDIR when a part of the path is not a folder.
[[nodiscard]] std::error_code createPrivateFolders(const std::filesystem::path& folder,
                                                   const InvokingUser& user = InvokingUser::fromEnvironment());

}  // namespace vellum
