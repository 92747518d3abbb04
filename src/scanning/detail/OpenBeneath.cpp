// SPDX-License-Identifier: MIT
#include "scanning/detail/OpenBeneath.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <string>

namespace vellum::detail {
namespace {

// Set once openat2 is known to be missing (ENOSYS) or to refuse our
// structure (E2BIG): every later open goes a component at a time.
std::atomic<bool> noOpenat2{false};

}  // namespace

// Each folder is opened with O_PATH and O_NOFOLLOW, so that a link in its
// place opens as a link and O_DIRECTORY refuses it; the file with
// O_NOFOLLOW. Holds two descriptors at most.
int openBeneathByComponents(int folder, std::string_view relative, int flags) {
  int current = folder;
  for (;;) {
    const std::size_t slash = relative.find('/');
    const bool last = slash == std::string_view::npos;
    const std::string name(last ? relative : relative.substr(0, slash));
    const int opened = ::openat(current, name.c_str(),
                                last ? flags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    if (current != folder) ::close(current);
    if (opened < 0 || last) {
      errno = error;
      return opened;
    }
    current = opened;
    relative.remove_prefix(slash + 1);
    while (relative.starts_with('/')) relative.remove_prefix(1);
  }
}

int openBeneath(int folder, std::string_view relative, int flags) {
  if (!noOpenat2.load(std::memory_order_relaxed) && relative.size() < PATH_MAX) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // On the stack: an allocation for every file's name costs a warm scan
    // more than it would seem.
    char name[PATH_MAX];
    relative.copy(name, relative.size());
    name[relative.size()] = '\0';
    const long opened = ::syscall(SYS_openat2, folder, name, &how, sizeof how);
    if (opened >= 0) return static_cast<int>(opened);
    // Only a kernel without it, or a filter (seccomp in a container) that
    // refuses it, sends the open the long way; any other error is the file's.
    if (errno == ENOSYS || errno == E2BIG) noOpenat2.store(true, std::memory_order_relaxed);
    if (errno != ENOSYS && errno != E2BIG && errno != EPERM) return -1;
  }
  return openBeneathByComponents(folder, relative, flags);
}

}  // namespace vellum::detail
