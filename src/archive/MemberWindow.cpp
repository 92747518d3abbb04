// SPDX-License-Identifier: MIT
#include "archive/MemberWindow.h"

#include <fcntl.h>
#include <archive.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <optional>
#include <utility>

#include "archive/ArchiveLimits.h"
#include "archive/ArchiveSniff.h"
#include "archive/ImageFolder.h"
#include "archive/detail/ArchiveReader.h"
#include "archive/detail/KeptZip.h"
#include "archive/detail/KeyStoreHits.h"
#include "archive/detail/MemberWalk.h"
#include "archive/detail/SquashfsImage.h"
#include "archive/detail/UnpackBudget.h"
#include "archive/detail/ZipLayout.h"
#include "archive/detail/ZipOutsideReader.h"
#include "base/FileDescriptor.h"

namespace vellum {
namespace {

using Status = MemberWindow::Status;

constexpr std::size_t kBlock = 64 * 1024;  // 64 KiB read at a time from the archive or an enclosing member

// A scan's default limits bound the walk too, so that an archive changed
// into a bomb since the scan cannot hold the preview, and whatever a scan
// with them could search can be shown.
const ArchiveLimits kLimits{};

// The window of the certificate `wanted` names in the key store `store`:
// findings in a key store have offsets in the certificate's DER.
MemberWindow keyStoreWindow(const detail::KeyStoreBytes& store, const Member& wanted, std::int64_t start,
                            std::int64_t count) {
  if (!store.isWhole()) return {Status::changed, {}};
  const detail::KeyStoreContents contents = detail::openKeyStore(store.bytes());
  if (contents.status != detail::KeyStoreContents::Status::opened &&
      contents.status != detail::KeyStoreContents::Status::nestedTooDeep) {
    return {Status::changed, {}};
  }
  const auto& certificates = contents.certificates;
  std::size_t index = 0;
  if (wanted.index == kAnyIndex) {
    while (index < certificates.size() && certificates[index].name != wanted.name) ++index;
  } else {
    index = static_cast<std::size_t>(wanted.index);
  }
  if (index >= certificates.size()) return {Status::gone, {}};
  if (certificates[index].name != wanted.name) return {Status::changed, {}};
  const Bytes& der = certificates[index].der;
  const auto from = static_cast<std::size_t>(std::min<std::int64_t>(start, static_cast<std::int64_t>(der.size())));
  const auto to = static_cast<std::size_t>(std::min<std::int64_t>(start + count, static_cast<std::int64_t>(der.size())));
  return {Status::read, Bytes(der.begin() + static_cast<std::ptrdiff_t>(from), der.begin() + static_cast<std::ptrdiff_t>(to))};
}
// A member's bytes as they are read, a block at a time: `bytes` holds the
// last block read, which starts at member offset `at`.
struct Cursor {
  explicit Cursor(archive* reader) : owned(std::in_place, reader), data(*owned), block(kBlock) {}
  explicit Cursor(detail::MemberBytes& bytes) : data(bytes), block(kBlock) {}
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  std::optional<detail::MemberData> owned;  // for an archive's entry
  detail::MemberBytes& data;
  Bytes block;
  ByteView bytes;
  std::int64_t at = 0;
  std::int64_t next = 0;  // member offset of the byte after the block
};

class Walker {
 public:
  // Where the file's own entries that libarchive gives no name are named
  // from, as in the scan.
  void nameUnnamedBy(std::function<std::vector<std::string>()> names) { fileNames_ = std::move(names); }

  Walker(const MemberPath& where, std::int64_t start, std::int64_t count, std::int64_t fileSize)
      : where_(where), start_(start), count_(count), budget_(kLimits, fileSize) {}

  // Walks the open compressed `stream`, as the scan opens one, down from
  // step `step`, at `depth`. A step that names a stream's one member reads
  // the stream's bytes (a finding in content that is no archive, or past
  // an archive's end); any other step names an entry of the archive the
  // stream holds.
  [[nodiscard]] MemberWindow walkStream(const detail::CompressedStream& stream, std::string_view containerName,
                                        std::size_t step, int depth) {
    archive* const reader = stream.reader();
    detail::MemberWalk entries(stream, containerName, kLimits.entries);
    if (!entries.next()) return {entries.end() == detail::MemberWalk::End::end ? Status::gone : Status::changed, {}};
    const Member& wanted = where_.members[step];
    Cursor cursor(reader);
    const bool any = advance(cursor);
    if (wanted.name == entries.name() && (wanted.index == 0 || wanted.index == kAnyIndex)) {
      if (step + 1 == where_.members.size()) return readWindow(cursor);
      if (!any) return {Status::changed, {}};
      return walkInto(cursor, entries.name(), step + 1, depth);
    }
    if (!any || !looksLikeArchive(cursor.bytes) || isCompressedStream(cursor.bytes)) return {Status::gone, {}};
    bool overBudget = false;
    detail::PullBlock pull = puller(cursor, overBudget);
    const detail::ArchiveReader inner = detail::newArchiveReader();
    if (!inner || !detail::openOnStream(inner.get(), pull)) return {Status::changed, {}};
    MemberWindow window = walk(inner.get(), containerName, step, depth);
    if (overBudget) return {Status::changed, {}};
    return window;
  }

  // Walks the open squashfs `image`, the file's own, down from its first
  // step, as the scan numbers its entries.
  [[nodiscard]] MemberWindow walkSquashfs(detail::SquashfsImage& image) {
    const Member& wanted = where_.members.front();
    std::optional<MemberWindow> window;
    const detail::SquashfsImage::End end = image.walk(
        kLimits.entries, [&](const std::string& name, std::int64_t index, bool isFile, detail::MemberBytes& bytes) {
          if (wanted.index == kAnyIndex ? name != wanted.name : index != wanted.index) return true;
          if (name != wanted.name || !isFile) {
            window = MemberWindow{Status::changed, {}};
            return false;
          }
          Cursor cursor(bytes);
          const bool any = advance(cursor);
          if (where_.members.size() == 1) {
            window = readWindow(cursor);
          } else {
            window = any ? walkInto(cursor, name, 1, 1) : MemberWindow{Status::changed, {}};
          }
          return false;
        });
    if (window) return std::move(*window);
    return {end == detail::SquashfsImage::End::end ? Status::gone : Status::changed, {}};
  }

  // Walks the open `reader` of newArchiveReader() down from step `step`,
  // its entries numbered from `firstIndex` as the scan numbers them.
  [[nodiscard]] MemberWindow walk(archive* reader, std::string_view containerName, std::size_t step, int depth,
                                  std::int64_t firstIndex = 0) {
    const Member& wanted = where_.members[step];
    detail::MemberWalk entries(reader, containerName, kLimits.entries);
    entries.numberFrom(firstIndex);
    // Named as the scan names them, where libarchive gives no name.
    if (depth == 1 && firstIndex == 0 && fileNames_) entries.nameUnnamedBy(fileNames_);
    while (entries.next()) {
      if (wanted.index == kAnyIndex ? entries.name() != wanted.name : entries.index() != wanted.index) {
        if (wanted.index != kAnyIndex && entries.index() > wanted.index) return {Status::gone, {}};
        continue;
      }
      // The entry at the recorded index now holds another member.
      if (entries.name() != wanted.name) return {Status::changed, {}};
      Cursor cursor(reader);
      const bool any = advance(cursor);
      if (step + 1 == where_.members.size()) return readWindow(cursor);
      if (!any) return {Status::changed, {}};
      return walkInto(cursor, entries.name(), step + 1, depth);
    }
    return {entries.end() == detail::MemberWalk::End::end ? Status::gone : Status::changed, {}};
  }

 private:
  // Reads the next block of the member into `cursor`; false at its end,
  // where the cursor keeps its last block.
  bool advance(Cursor& cursor) {
    const std::size_t got = cursor.data.read(cursor.block);
    if (got == 0) return false;
    cursor.at = cursor.next + cursor.data.skipped();
    cursor.next = cursor.at + static_cast<std::int64_t>(got);
    cursor.bytes = ByteView(cursor.block.data(), got);
    if (!budget_.spend(got) || budget_.overTime()) overBudget_ = true;
    return !overBudget_;
  }

  // The bytes of the member under `cursor` for an inner reader: the block
  // read already, then block by block.
  detail::PullBlock puller(Cursor& cursor, bool& overBudget) {
    return [this, &cursor, &overBudget, replay = true]() mutable -> std::optional<ByteView> {
      if (replay) {
        replay = false;
        return cursor.bytes;
      }
      const std::int64_t before = cursor.next;
      const bool more = advance(cursor);
      overBudget = overBudget_;
      // An inner archive is not read across a hole, as the scan does not.
      if (overBudget_ || cursor.data.failed() || cursor.at > before) return std::nullopt;
      return more ? cursor.bytes : ByteView{};
    };
  }

  // Opens the member under `cursor`, whose first block it holds, as an
  // archive in turn, and walks it from step `step`.
  [[nodiscard]] MemberWindow walkInto(Cursor& cursor, std::string_view name, std::size_t step, int depth) {
    // A key store holds the last step: its certificates are no entries.
    if (step + 1 == where_.members.size() && looksLikeKeyStore(cursor.bytes)) {
      detail::KeyStoreBytes store;
      do {
        store.add(cursor.bytes);
      } while (advance(cursor));
      if (overBudget_ || cursor.data.failed()) return {Status::changed, {}};
      return keyStoreWindow(store, where_.members[step], start_, count_);
    }
    if (depth >= kLimits.depth || declaredDecoderMemory(cursor.bytes) > kLimits.decoderMemory) {
      return {Status::changed, {}};
    }
    bool overBudget = false;
    detail::PullBlock pull = puller(cursor, overBudget);
    MemberWindow window{Status::changed, {}};
    if (isCompressedStream(cursor.bytes)) {
      const detail::CompressedStream inner(cursor.bytes, pull, kLimits.decoderMemory);
      if (inner.reader() != nullptr) window = walkStream(inner, name, step, depth + 1);
    } else {
      // As the scan keeps it: a zip with data in front of it opens only
      // from all of its bytes.
      detail::KeptZip kept;
      detail::PullBlock keeping = [&]() {
        std::optional<ByteView> block = pull();
        if (block) kept.add(*block);
        return block;
      };
      const detail::ArchiveReader inner = detail::newArchiveReader();
      const bool opened = inner && detail::openOnStream(inner.get(), keeping);
      if (opened) window = walk(inner.get(), name, step, depth + 1);
      // Taken for plain data, or for nothing at all: the rest is kept too.
      if (!opened || detail::isPlainData(inner.get())) {
        for (std::optional<ByteView> block = keeping(); block && !block->empty(); block = keeping()) {
        }
        if (const detail::ArchiveReader zip = kept.open()) window = walk(zip.get(), name, step, depth + 1);
      }
    }
    if (overBudget) return {Status::changed, {}};
    return window;
  }

  // Reads the window from the member under `cursor`, from its first
  // block on. The bytes in front of the window are read and dropped, and
  // its holes passed over as the scan passes them, so a window far into a
  // sparse member costs only the data before it.
  [[nodiscard]] MemberWindow readWindow(Cursor& cursor) {
    MemberWindow window{Status::read, Bytes(static_cast<std::size_t>(count_), 0)};
    const std::int64_t end = start_ + count_;
    while (!cursor.bytes.empty()) {
      const std::int64_t from = std::max(cursor.at, start_);
      const std::int64_t to = std::min(cursor.next, end);
      if (from < to) {
        std::memcpy(window.bytes.data() + (from - start_), cursor.bytes.data() + (from - cursor.at),
                    static_cast<std::size_t>(to - from));
      }
      if (cursor.next >= end || !advance(cursor)) break;
    }
    if (overBudget_ || cursor.data.failed()) return {Status::changed, {}};
    window.bytes.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(cursor.next - start_, 0, count_)));
    return window;
  }

  const MemberPath& where_;
  const std::int64_t start_;
  const std::int64_t count_;
  detail::UnpackBudget budget_;
  std::function<std::vector<std::string>()> fileNames_;
  bool overBudget_ = false;
};

}  // namespace

MemberWindow readMemberWindow(const MemberPath& where, std::int64_t start, std::int64_t count) {
  if (!where.isMember() || start < 0 || count < 0) return {Status::changed, {}};
  const FileDescriptor file(::open(where.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.isOpen()) return {errno == ENOENT || errno == ENOTDIR ? Status::gone : Status::cannotRead, {}};
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return {Status::changed, {}};
  // An image kept as a folder: the first step is a layer's blob, a file of
  // the folder, opened in its place.
  if (S_ISDIR(status.st_mode) && where.members.size() >= 2 && ImageFolder::isBlobName(where.members.front().name)) {
    const MemberPath inLayer{where.file + "/" + where.members.front().name,
                             std::vector<Member>(where.members.begin() + 1, where.members.end())};
    return readMemberWindow(inLayer, start, count);
  }
  if (!S_ISREG(status.st_mode)) return {Status::changed, {}};

  // Opened as the scan opens it: a compressed stream through its filter.
  Bytes block(std::max(kBlock, kSniffLength));
  const ByteView head(block.data(), detail::readAt(file.get(), std::span(block).first(kSniffLength), 0));
  if (where.members.size() == 1 && looksLikeKeyStore(head)) {
    return keyStoreWindow(detail::readKeyStoreFile(file.get()), where.members.front(), start, count);
  }
  if (declaredDecoderMemory(head) > kLimits.decoderMemory) return {Status::changed, {}};
  const detail::Utf8Names utf8Names;
  if (::lseek(file.get(), 0, SEEK_SET) != 0) return {Status::changed, {}};
  Walker walker(where, start, count, static_cast<std::int64_t>(status.st_size));
  const std::string_view fileName = detail::lastComponent(where.file);
  if (const std::optional<std::int64_t> image =
          detail::squashfsOffset(file.get(), static_cast<std::int64_t>(status.st_size), head)) {
    detail::SquashfsImage squashfs(file.get(), *image, static_cast<std::int64_t>(status.st_size));
    if (squashfs.status() != detail::SquashfsImage::Status::opened) return {Status::changed, {}};
    return walker.walkSquashfs(squashfs);
  }
  if (isCompressedStream(head)) {
    detail::PullBlock reads = detail::readsFrom(file.get(), block);
    const detail::CompressedStream reader(head, reads, kLimits.decoderMemory);
    if (reader.reader() == nullptr) return {Status::changed, {}};
    return walker.walkStream(reader, fileName, 0, 1);
  }
  detail::FileSource source{file.get(), block};
  const detail::ArchiveReader reader = detail::newArchiveReader();
  if (!reader || !detail::openOnFile(reader.get(), source)) return {Status::changed, {}};
  const int fd = file.get();
  const auto size = static_cast<std::int64_t>(status.st_size);
  walker.nameUnnamedBy([fd, size] { return detail::zipNamesInEntryOrder(fd, size); });
  MemberWindow window = walker.walk(reader.get(), fileName, 0, 1);
  // An entry outside a zip's directory, read as the scan reads it.
  if (window.status == Status::gone && archive_format(reader.get()) == ARCHIVE_FORMAT_ZIP) {
    const detail::ZipOutside outside = detail::entriesOutsideDirectory(fd, size);
    if (outside.runs.empty()) return window;
    const detail::ZipOutsideReader entries(fd, outside, block);
    if (entries.reader() == nullptr) return {Status::changed, {}};
    return walker.walk(entries.reader(), fileName, 0, 1, outside.listed);
  }
  return window;
}

}  // namespace vellum
