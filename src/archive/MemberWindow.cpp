// SPDX-License-Identifier: MIT
#include "archive/MemberWindow.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "archive/ArchiveLimits.h"
#include "archive/detail/ArchiveReader.h"
#include "archive/detail/MemberWalk.h"
#include "archive/detail/UnpackBudget.h"
#include "base/FileDescriptor.h"

namespace vellum {
namespace {

using Status = MemberWindow::Status;

constexpr std::size_t kBlock = 64 * 1024;  // 64 KiB read at a time from the archive or an enclosing member

// A scan's default limits bound the walk too, so that an archive changed
// into a bomb since the scan cannot hold the preview, and whatever a scan
// with them could search can be shown.
const ArchiveLimits kLimits{};

class Walker {
 public:
  Walker(const MemberPath& where, std::int64_t start, std::int64_t count, std::int64_t fileSize)
      : where_(where), start_(start), count_(count), budget_(kLimits, fileSize) {}

  // Walks the open `reader` down from step `step`, at `depth`.
  [[nodiscard]] MemberWindow walk(archive* reader, std::string_view containerName, std::size_t step, int depth) {
    const Member& wanted = where_.members[step];
    detail::MemberWalk entries(reader, containerName, kLimits.entries);
    while (entries.next()) {
      if (wanted.index == kAnyIndex ? entries.name() != wanted.name : entries.index() != wanted.index) {
        if (wanted.index != kAnyIndex && entries.index() > wanted.index) return {Status::gone, {}};
        continue;
      }
      // The entry at the recorded index now holds another member.
      if (entries.name() != wanted.name) return {Status::changed, {}};
      if (step + 1 == where_.members.size()) return readWindow(reader);
      return walkInto(reader, entries.name(), step + 1, depth);
    }
    return {entries.end() == detail::MemberWalk::End::end ? Status::gone : Status::changed, {}};
  }

 private:
  // Opens the member whose header `reader` read last as an archive in
  // turn, and walks it from step `step`.
  [[nodiscard]] MemberWindow walkInto(archive* reader, std::string_view name, std::size_t step, int depth) {
    if (depth >= kLimits.depth) return {Status::changed, {}};
    detail::MemberData data(reader);
    Bytes block(kBlock);
    bool overBudget = false;
    detail::PullBlock pull = [&]() -> std::optional<ByteView> {
      const std::size_t got = data.read(block);
      // An inner archive is not read across a hole, as the scan does not.
      if ((got == 0 && data.failed()) || data.skipped() > 0) return std::nullopt;
      if (!budget_.spend(got)) {
        overBudget = true;
        return std::nullopt;
      }
      return ByteView(block.data(), got);
    };
    const detail::ArchiveReader inner = detail::newArchiveReader();
    if (!inner || !detail::openOnStream(inner.get(), pull)) return {Status::changed, {}};
    MemberWindow window = walk(inner.get(), name, step, depth + 1);
    if (overBudget) return {Status::changed, {}};
    return window;
  }

  // Reads the window from the member whose header `reader` read last. The
  // bytes in front of it are read and dropped, and its holes passed over
  // as the scan passes them, so a window far into a sparse member costs
  // only the data before it.
  [[nodiscard]] MemberWindow readWindow(archive* reader) {
    detail::MemberData data(reader);
    MemberWindow window{Status::read, Bytes(static_cast<std::size_t>(count_), 0)};
    Bytes block(kBlock);
    const std::int64_t end = start_ + count_;
    std::int64_t position = 0;  // member offset of the next byte read
    while (position < end) {
      const std::size_t got = data.read(block);
      position += data.skipped();
      if (got == 0) break;
      if (!budget_.spend(got)) return {Status::changed, {}};
      const std::int64_t from = std::max(position, start_);
      const std::int64_t to = std::min(position + static_cast<std::int64_t>(got), end);
      if (from < to) {
        std::memcpy(window.bytes.data() + (from - start_), block.data() + (from - position),
                    static_cast<std::size_t>(to - from));
      }
      position += static_cast<std::int64_t>(got);
    }
    if (data.failed()) return {Status::changed, {}};
    window.bytes.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(position - start_, 0, count_)));
    return window;
  }

  const MemberPath& where_;
  const std::int64_t start_;
  const std::int64_t count_;
  detail::UnpackBudget budget_;
};

}  // namespace

MemberWindow readMemberWindow(const MemberPath& where, std::int64_t start, std::int64_t count) {
  if (!where.isMember() || start < 0 || count < 0) return {Status::changed, {}};
  const FileDescriptor file(::open(where.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.isOpen()) return {errno == ENOENT || errno == ENOTDIR ? Status::gone : Status::cannotRead, {}};
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {Status::changed, {}};

  Bytes block(kBlock);
  detail::FileSource source{file.get(), block};
  const detail::ArchiveReader reader = detail::newArchiveReader();
  if (!reader || !detail::openOnFile(reader.get(), source)) return {Status::changed, {}};
  Walker walker(where, start, count, static_cast<std::int64_t>(status.st_size));
  return walker.walk(reader.get(), detail::lastComponent(where.file), 0, 1);
}

}  // namespace vellum
