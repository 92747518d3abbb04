// SPDX-License-Identifier: MIT
// The program's side of the seam in AtomicFileCalls.h; keep nothing else in
// this file, so that a test program's own definitions replace it whole.
#include "base/detail/AtomicFileCalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace vellum::detail {

int flushFile(int fd) { return ::fsync(fd); }

int renameInFolder(int folder, const char* from, const char* to) { return ::renameat(folder, from, folder, to); }

int flushFolder(int fd) { return ::fsync(fd); }

}  // namespace vellum::detail
