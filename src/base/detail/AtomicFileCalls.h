// SPDX-License-Identifier: MIT
// A test seam of the atomic save: the calls that publish a finished
// temporary, its flush to disk, its rename over the file and the folder's
// flush, each as the system call it stands for.
//
// A link-time seam: the program's definitions (AtomicFileCalls.cpp, alone
// in their file) make the calls; a test program that defines them itself
// links its own instead, and can make any of them fail.
#pragma once

namespace vellum::detail {

// fsync(2) of the temporary.
[[nodiscard]] int flushFile(int fd);
// renameat(2) of `from` to `to`, both in the folder open as `folder`.
[[nodiscard]] int renameInFolder(int folder, const char* from, const char* to);
// fsync(2) of the folder, once the rename is done.
[[nodiscard]] int flushFolder(int fd);

}  // namespace vellum::detail
