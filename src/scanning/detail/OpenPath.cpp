// SPDX-License-Identifier: MIT
#include "scanning/detail/OpenPath.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vellum::detail {

// Opens a short path with one open() and walks down a long one, each folder's descriptor being the
// base of the next openat() and closed right after it.
int openPath(std::string_view path, int flags) {
  if (path.size() < PATH_MAX) return ::open(std::string(path).c_str(), flags, 0);

  int folder = AT_FDCWD;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::string_view rest = path.substr(start);
    std::size_t cut = std::string_view::npos;
    // With a PATH_MAX of 4096 the cut is at most 4095, which leaves room for the closing NUL.
    if (rest.size() >= PATH_MAX) {
      // The last separator that leaves a piece shorter than PATH_MAX; a
      // leading "/" alone is a piece of its own.
      cut = rest.rfind('/', PATH_MAX - 1);
      if (cut == 0) cut = 1;
      if (cut == std::string_view::npos) {
        if (folder != AT_FDCWD) ::close(folder);
        errno = ENAMETOOLONG;
        return -1;
      }
    }
    const bool last = cut == std::string_view::npos;
    const std::string piece(last ? rest : rest.substr(0, cut));
    const int pieceFlags =
        last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW);
    const int opened = ::openat(folder, piece.c_str(), pieceFlags, 0);
    // Kept because close() may overwrite errno.
    const int error = errno;
    if (folder != AT_FDCWD) ::close(folder);
    if (opened < 0 || last) {
      errno = error;
      return opened;
    }
    folder = opened;
    first = false;
    // The separators must go too: a piece starting with "/" is absolute, and openat() would then
    // ignore `folder`.
    start += cut;
    while (start < path.size() && path[start] == '/') ++start;
  }
}

}  // namespace vellum::detail
