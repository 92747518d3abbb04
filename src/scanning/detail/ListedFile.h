// SPDX-License-Identifier: MIT
// A regular file as the walk listed it: the path to open and what the
// system called it then, so that a worker can tell it is reading that file.
#pragma once

#include <cstdint>
#include <string>

#include "scanning/FileIdentity.h"

namespace vellum::detail {

struct ListedFile {
  std::string path;         // its bytes as walked
  FileIdentity identity{};  // device and inode when listed
  bool stream = false;      // the root, a pipe or a device: read as it comes, once
  std::uint64_t sequence = 0;  // its place in the walk's order, from 0
};

}  // namespace vellum::detail
