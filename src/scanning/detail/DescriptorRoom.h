// SPDX-License-Identifier: MIT
// How many file descriptors a scan may hold at once, and how it shares them
// out: the reader's files read ahead, the folder listing's threads and the
// workers each take some, and together they must fit the process's limit
// (RLIMIT_NOFILE), which may be as low as `ulimit -n 32`. A scan sized to
// fit never runs out; a descriptor some other part of the process holds
// for a moment is waited for (openWithRoom()), never taken for a file that
// cannot be read.
//
//   const DescriptorShare share = shareDescriptors(freeDescriptors(), workers, reader, archives);
//   int fd = openWithRoom([&] { return ::openat(folder, name, flags); }, &stop);
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "scanning/detail/Walk.h"

namespace vellum::detail {

// Descriptors a scan keeps aside beside the folders the walk holds: the
// root twice, the listing of a folder, a folder's parent opened again, the
// process's output files and a save at the end.
inline constexpr int kWalkDescriptors = 8;
// The fewest folders the walk keeps open on the way down; deeper ones are
// opened again on the way up.
inline constexpr std::size_t kLeastHeldFolders = 4;
// Descriptors one worker may hold: the file, and for an archive, its
// readers' own (a member kept in memory, an image folder's blobs).
inline constexpr int kWorkerDescriptors = 1;
inline constexpr int kArchiveWorkerDescriptors = 4;
// Fewer files ahead than this are not worth a reader's thread and ring.
inline constexpr unsigned kLeastFilesAhead = 8;

// The descriptors this process may still open: its limit less those open
// now. The soft limit is raised to the hard one first, as far as it goes.
[[nodiscard]] int freeDescriptors();

struct DescriptorShare {
  std::size_t heldFolders = kLeastHeldFolders;  // the walk's (Walk::Rules::heldFolders)
  int workers = 1;            // the pool's threads, at least 1
  unsigned filesAhead = 0;    // files the reader may hold open; 0: no reader
  int prefetchThreads = 0;    // threads that list folders ahead of the walk
  // Whether the workers asked for fit: false means fewer are used.
  bool workersFit = true;
};

// Shares `free` descriptors: first kWalkDescriptors and the walk's held
// folders (a quarter of what is free, from kLeastHeldFolders up to
// kHeldFolders), then `workers` workers (each holding up to
// kWorkerDescriptors, or kArchiveWorkerDescriptors when `archives`), then
// the reader's files ahead (up to `filesAhead`, none below
// kLeastFilesAhead) and last, beside a reader only, the folder listing's
// threads (up to `prefetchThreads`, one descriptor each). At least one
// worker whatever the room: its opens then wait for descriptors to be let
// go.
[[nodiscard]] DescriptorShare shareDescriptors(int free, int workers, unsigned filesAhead, int prefetchThreads,
                                               bool archives);

// Whether an open failed for want of a descriptor rather than for the
// file's sake: EMFILE (this process's limit) or ENFILE (the system's).
[[nodiscard]] bool isOutOfDescriptors(int error);

// Calls `open` (an open(2)-like call: a descriptor, or -1 with errno), and
// while it fails for want of a descriptor calls it again, after a pause
// that doubles from a millisecond to kMostDescriptorWait in all, in which
// other threads close theirs; gives up sooner at `stop`. Returns the last
// answer, errno as it left it.
inline constexpr int kMostDescriptorWaitMs = 5000;
[[nodiscard]] int openWithRoom(const std::function<int()>& open, const std::atomic<bool>* stop = nullptr);

}  // namespace vellum::detail
