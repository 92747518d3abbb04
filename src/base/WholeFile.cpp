// SPDX-License-Identifier: MIT
#include "base/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/FileDescriptor.h"

namespace vellum {
namespace {

// The cap as people say it: "16 MiB", "256 MiB", "4096 bytes".
std::string sizeText(std::int64_t bytes) {
  constexpr std::int64_t kMiB = 1024 * 1024;
  // Only exact multiples are shortened, so the cap is never rounded: 16777216 gives "16 MiB",
  // 1572864 gives "1572864 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string WholeFile::reason() const {
  switch (problem) {
    case Problem::none: return {};
    case Problem::cannotOpen:
    case Problem::cannotRead: return std::strerror(error);
    case Problem::notRegular: return "not a regular file";
    case Problem::tooLarge: return "larger than " + sizeText(cap);
  }
  return {};
}

namespace {

// Drops whatever was read, so a failure never carries part of a file, but keeps `cap`, which
// reason() needs for its text.
WholeFile failed(WholeFile result, WholeFile::Problem problem, int error = 0) {
  result.bytes.clear();
  result.problem = problem;
  result.error = error;
  return result;
}

// Reads `descriptor` to its end into `result`, within its cap.
WholeFile readToEnd(int descriptor, WholeFile result) {
  char block[64 * 1024];  // 64 KiB
  for (;;) {
    const ssize_t got = ::read(descriptor, block, sizeof block);
    if (got == 0) return result;
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed(std::move(result), WholeFile::Problem::cannotRead, errno);
    }
    // Checked before appending, so `bytes` never grows past the cap. A file of exactly `cap` bytes
    // passes, and the next read then reports the end.
    if (static_cast<std::int64_t>(result.bytes.size()) + got > result.cap) {
      return failed(std::move(result), WholeFile::Problem::tooLarge);
    }
    result.bytes.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace

WholeFile readWholeFile(const std::string& path, std::int64_t cap, FinalLink finalLink) {
  WholeFile result;
  result.cap = cap;
  const int noFollow = finalLink == FinalLink::refuse ? O_NOFOLLOW : 0;
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noFollow));
  if (!file.isOpen()) return failed(std::move(result), WholeFile::Problem::cannotOpen, errno);
  struct stat status {};
  // Asks about the open descriptor, not the path, so the type and size belong to the file that is
  // read even if the path is replaced meanwhile. errno is taken as an argument here, before `file`
  // closes its descriptor and might change it.
  if (::fstat(file.get(), &status) != 0) return failed(std::move(result), WholeFile::Problem::cannotRead, errno);
  if (!S_ISREG(status.st_mode)) return failed(std::move(result), WholeFile::Problem::notRegular);
  if (status.st_size > cap) return failed(std::move(result), WholeFile::Problem::tooLarge);
  // The size is only a hint: files under /proc may report 0 and still have content, which the loop
  // picks up. A negative size would turn into a huge one in the cast.
  result.bytes.reserve(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)));
  return readToEnd(file.get(), std::move(result));
}

WholeFile readWholeStream(int descriptor, std::int64_t cap) {
  WholeFile result;
  result.cap = cap;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return failed(std::move(result), WholeFile::Problem::cannotRead, errno);
  if (S_ISDIR(status.st_mode)) return failed(std::move(result), WholeFile::Problem::cannotRead, EISDIR);
  // No size is checked beforehand, since a pipe does not know its length; the cap is enforced by
  // the loop alone. The descriptor stays open and remains the caller's.
  return readToEnd(descriptor, std::move(result));
}

}  // namespace vellum
