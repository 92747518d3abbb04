// SPDX-License-Identifier: MIT
#include "preview/detail/ArchiveMember.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "base/FileDescriptor.h"
#include "preview/ReadWindow.h"
#include "preview/detail/WindowSnippet.h"
#include "scanning/ArchiveLimits.h"
#include "scanning/detail/ArchiveReader.h"

namespace vellum::detail {
namespace {

constexpr std::size_t kBlock = 64 * 1024;  // 64 KiB read at a time from the archive or an enclosing member

// The default limits of a scan bound the walk too, so that an archive
// changed into a bomb since the scan cannot hold the preview.
const ArchiveLimits kLimits{};

enum class Walked { read, gone, changed };

// Reads the window of `plan` from the member whose header `reader` read
// last into `window`.
Walked readWindow(archive* reader, const ReadWindow& plan, Bytes& window) {
  if (plan.start > kLimits.bytes) return Walked::changed;
  MemberData data(reader, /*skipHoles=*/false);
  window.resize(static_cast<std::size_t>(plan.request));
  // Members are streams: the bytes in front of the window are read and
  // dropped, a window's worth at a time.
  for (std::int64_t skipped = 0; skipped < plan.start;) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(plan.start - skipped, plan.request));
    const std::size_t got = data.read(std::span(window).first(want));
    if (got == 0) return Walked::changed;
    skipped += static_cast<std::int64_t>(got);
  }
  const std::size_t got = data.read(window);
  if (static_cast<std::int64_t>(got) < plan.end) return Walked::changed;
  window.resize(got);
  return Walked::read;
}

// Walks the open `reader`, whose last name is `containerName`, down to the
// member `rest` names, at `depth`.
Walked walkTo(archive* reader, std::string_view rest, std::string_view containerName, const ReadWindow& plan,
              Bytes& window, int depth) {
  for (std::int64_t entries = 1;; ++entries) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return Walked::gone;
    if (entries > kLimits.entries || status == ARCHIVE_FATAL) return Walked::changed;
    if (status < ARCHIVE_WARN || status == ARCHIVE_RETRY) continue;
    if (entries == 1 && isPlainData(reader)) return Walked::changed;
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const std::string name = memberName(reader, entry, containerName);
    if (rest == name) return readWindow(reader, plan, window);
    if (!rest.starts_with(name) || !rest.substr(name.size()).starts_with(kMemberSeparator)) continue;

    // A member of this member: open it as an archive in turn.
    if (depth >= kLimits.depth) return Walked::changed;
    MemberData data(reader, /*skipHoles=*/false);
    Bytes block(kBlock);
    PullBlock pull = [&]() -> std::optional<ByteView> {
      const std::size_t got = data.read(block);
      if (got == 0 && data.failed()) return std::nullopt;
      return ByteView(block.data(), got);
    };
    const ArchiveReader inner = newArchiveReader();
    if (!inner || !openOnStream(inner.get(), pull)) return Walked::changed;
    return walkTo(inner.get(), rest.substr(name.size() + kMemberSeparator.size()), name, plan, window, depth + 1);
  }
}

bool isRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::optional<Snippet::LoadResult> loadArchiveMember(const std::string& path, const Found& found,
                                                     const std::vector<Target>& targets) {
  std::size_t separator = path.find(kMemberSeparator);
  if (separator == std::string::npos) return std::nullopt;
  // A file that exists under this very path is a plain one, in a folder
  // whose name ends in "!": a member's path names nothing on disk.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return std::nullopt;
  while (separator != std::string::npos && !isRegularFile(path.substr(0, separator))) {
    separator = path.find(kMemberSeparator, separator + 1);
  }
  if (separator == std::string::npos) return std::nullopt;
  const std::string outer = path.substr(0, separator);
  const std::string_view rest = std::string_view(path).substr(separator + kMemberSeparator.size());

  const std::optional<ReadWindow> plan = ReadWindow::around(found.offset, found.length);
  if (!plan) return hasChanged;
  const FileDescriptor file(::open(outer.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.isOpen()) return cannotRead;

  Bytes block(kBlock);
  FileSource source{file.get(), block};
  const ArchiveReader reader = newArchiveReader();
  if (!reader || !openOnFile(reader.get(), source)) return hasChanged;
  Bytes window;
  switch (walkTo(reader.get(), rest, lastComponent(outer), *plan, window, 1)) {
    case Walked::read: return snippetFromWindow(window, *plan, found, targets);
    case Walked::gone: return noLongerExists;
    case Walked::changed: break;
  }
  return hasChanged;
}

}  // namespace vellum::detail
