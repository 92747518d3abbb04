// SPDX-License-Identifier: MIT
// Opening a listed file beneath the root, and a stream named as a root.
#include "scanning/detail/ListedOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "scanning/FileIdentity.h"
#include "scanning/ScanError.h"
#include "scanning/detail/DescriptorRoom.h"
#include "scanning/detail/FileScan.h"
#include "scanning/detail/OpenBeneath.h"
#include "scanning/detail/OpenPath.h"
#include "scanning/detail/PageCache.h"

namespace vellum::detail {
namespace {

// Opens the stream `listed`, a pipe or a device the user named as a root.
// The process's own standard input ("/dev/stdin") is read where it stands:
// opened again, a pipe whose writer is done would wait for another forever,
// with the data left in it unread. Any other stream is waited on, as grep
// waits: the user named it, and its writer may come later.
int openStream(const ListedFile& listed) {
  struct stat input {};
  if (::fstat(STDIN_FILENO, &input) == 0 && FileIdentity{input.st_dev, input.st_ino} == listed.identity) {
    return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  }
  return openPath(listed.path, kScanOpenFlags & ~O_NONBLOCK);
}

}  // namespace

void openListed(const ListedFile& listed, const ScanRoot& root, const FileScan& scan, ArchivePages pages,
                const std::atomic<bool>* stop, OpenedFile& opened) {
  const std::string& path = listed.path;
  scan.beforeOpen(path);
  // Every path below the root is longer than the root, and is opened below
  // it; the root is the one path whose symbolic links the user chose.
  std::string_view relative(path);
  relative.remove_prefix(std::min(root.path.size(), relative.size()));
  while (relative.starts_with('/')) relative.remove_prefix(1);
  // A descriptor another thread holds for a moment is waited for: the
  // shares fit the limit, and a file is never unreadable for want of one.
  opened.file = FileDescriptor(openWithRoom(
      [&] {
        return listed.stream                         ? openStream(listed)
               : relative.empty() || root.folder < 0 ? openScanned(path, FinalLink::follow)
                                                     : openBeneath(root.folder, relative, kScanOpenFlags);
      },
      stop));
  if (!opened.file.isOpen()) {
    opened.error = std::error_code(errno, std::generic_category());
    return;
  }
  if (::fstat(opened.file.get(), &opened.status) != 0) {
    opened.error = std::error_code(errno, std::generic_category());
    opened.file = FileDescriptor();
    return;
  }
  if (FileIdentity{opened.status.st_dev, opened.status.st_ino} != listed.identity) {
    opened.error = ScanError::changed;
    opened.file = FileDescriptor();
    return;
  }
  // An archive is read twice, searched and then unpacked, and the file scan
  // keeps its pages for the second read. Which of them were cached before
  // either read is asked here, and the others are dropped once the
  // unpacking is done, as a plain file's are (PageCache.h).
  if (pages == ArchivePages::asked && !listed.stream && PageCache::mayDrop(opened.file.get(), opened.status)) {
    opened.archivePages = PageCache::before(opened.file.get(), opened.status);
  }
}

}  // namespace vellum::detail
