// SPDX-License-Identifier: MIT
// Reading a list the command is given in a file: the exclusions of
// --exclude-from, the names of --files-from. Such a file is read whole
// before the scan, so what it may hold is bounded: a mistaken argument (a
// folder, /dev/zero, a huge log) is refused with the reason instead of
// being read until memory runs out.
//
//   const ListFile list = readListFile("excludes.txt", kMaxExclusions);
//   if (!list.error.empty()) fail("vellum-scan: " + list.error);
#pragma once

#include <cstddef>
#include <string>

namespace vellum {

struct ListFile {
  std::string text;
  // Empty, or "NAME: REASON" with NAME terminal-safe.
  std::string error;
};

// The content of the file `name`, or of standard input for "-", when it
// is not a folder and holds at most `limit` bytes.
[[nodiscard]] ListFile readListFile(const std::string& name, std::size_t limit);

}  // namespace vellum
