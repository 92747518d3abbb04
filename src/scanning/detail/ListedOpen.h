// SPDX-License-Identifier: MIT
// How a scan opens a file the walk listed: below the root's folder with no
// symbolic link followed, and only if it is still the file listed (its
// device and inode). The root itself, which the user named, is the one
// path whose links are followed; a pipe or a device named as a root is
// opened to be read as a stream.
#pragma once

#include <atomic>
#include <string>

#include "scanning/detail/HeadReader.h"
#include "scanning/detail/ListedFile.h"

namespace vellum::detail {

class FileScan;

// The root of a scan as its files are opened: its path as walked, and its
// folder open with O_PATH, or -1 for a root that is a file.
struct ScanRoot {
  const std::string& path;
  int folder = -1;
};

// Whether an open asks which pages of the file were cached before any
// read, for a file that is then unpacked as well as searched (PageCache.h).
enum class ArchivePages { notAsked, asked };

// Opens `listed` for its scan, into `opened`: the descriptor and status,
// or why it could not be opened or is not the file listed (ScanError).
// Tells `scan` of the open first (FileScan::beforeOpen). When the process
// has no descriptor free, waits for one until `stop` is set. Any thread.
void openListed(const ListedFile& listed, const ScanRoot& root, const FileScan& scan, ArchivePages pages,
                const std::atomic<bool>* stop, OpenedFile& opened);

}  // namespace vellum::detail
