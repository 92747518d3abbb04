// SPDX-License-Identifier: MIT
// Opening what a member is: the reader for a file, a compressed stream or
// an archive found in another's bytes, and the walk over its entries, each
// handed to UnpackingSearch.cpp to be searched. A new container format is
// opened here.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "archive/ArchiveSniff.h"
#include "archive/MemberPath.h"
#include "archive/detail/ArchiveReader.h"
#include "archive/detail/KeptZip.h"
#include "archive/detail/MemberWalk.h"
#include "archive/detail/SplitZip.h"
#include "archive/detail/SquashfsImage.h"
#include "archive/detail/Unpacking.h"
#include "archive/detail/ZipLayout.h"
#include "archive/detail/ZipOutsideReader.h"
#include "base/FileDescriptor.h"
#include "records/RunSummary.h"

namespace vellum::detail {

void Unpacking::open(ByteView head, PullBlock& pull, const Container& container, std::vector<Member>& steps,
                     const std::function<void()>& recognised) {
  const bool weak = signatureOf(head) != ArchiveSignature::strong;
  if (isCompressedStream(head)) {
    const CompressedStream inner(head, pull, scan_.limits_.decoderMemory, [this] { shortfall(kTooMuchMemory); });
    if (inner.reader() != nullptr) return unpackStream(inner, container, steps, weak, recognised);
  } else if (looksLikeSquashfs(head)) {
    // An image is read at offsets, which a member's stream cannot give.
    return shortfall("unsupported format: squashfs inside another archive");
  } else if (const ArchiveReader inner = newArchiveReader(); inner && openOnStream(inner.get(), pull)) {
    return walk(inner.get(), container, steps, weak, false, recognised);
  }
  if (!halted_ && !weak) shortfall(kDamaged);
}

void Unpacking::unpackStream(const CompressedStream& inner, const Container& container, std::vector<Member>& steps,
                             bool weak, const std::function<void()>& recognised) {
  MemberWalk entries(inner, container.name, scan_.limits_.entries);
  if (entries.next()) {
    if (recognised) recognised();
    steps.push_back(Member{entries.name(), entries.index()});
    // A compressed stream's bytes are not its member's: no place is noted.
    static_cast<void>(
        member(inner.reader(), joinMember(container.path, entries.name()), entries, container, steps, Layer::stream));
    steps.pop_back();
  }
  ended(inner.reader(), entries, weak);
}

void Unpacking::file(int fd, std::int64_t size, ByteView head, const Container& container,
                     std::span<std::uint8_t> block, std::vector<Member> steps) {
  const bool weak = signatureOf(head) != ArchiveSignature::strong;
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    shortfall(kDamaged);
  } else if (isCompressedStream(head)) {
    PullBlock reads = readsFrom(fd, block);
    const CompressedStream reader(head, reads, scan_.limits_.decoderMemory, [this] { shortfall(kTooMuchMemory); });
    if (reader.reader() != nullptr) {
      unpackStream(reader, container, steps, weak);
    } else if (!weak) {
      shortfall(kDamaged);
    }
  } else if (const std::optional<std::int64_t> image = squashfsOffset(fd, size, head)) {
    squashfs(fd, *image, size, container, steps);
  } else if (looksLikeSquashfs(head)) {
    shortfall(kDamaged);  // an AppImage without its image
  } else if (const std::optional<int> parts = splitZipParts(fd, size)) {
    splitZip(fd, *parts, container, block, steps);
  } else if (isSplitZipStart(head)) {
    // Searched with the whole set from its last part, when that is there.
    const std::string last = splitZipPartPath(container.path.substr(0, container.path.rfind('.')) + ".zip", 2, 2);
    struct stat status {};
    if (::stat(last.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      shortfall("the first part of a split zip whose last part is missing");
    }
  } else {
    FileSource source{fd, block};
    const ArchiveReader reader = newArchiveReader();
    if (!reader || !openOnFile(reader.get(), source)) {
      if (!weak) shortfall(kDamaged);
      return;
    }
    // A zip's names as its directory stores them, for those libarchive
    // cannot give, so that no member loses its name.
    nameUnnamedBy([fd, size] { return zipNamesInEntryOrder(fd, size); });
    walk(reader.get(), container, steps, weak, false);
    if (archive_format(reader.get()) == ARCHIVE_FORMAT_ZIP) outsideDirectory(fd, size, container, block, steps);
  }
}

void Unpacking::outsideDirectory(int fd, std::int64_t size, const Container& container,
                                 std::span<std::uint8_t> block, std::vector<Member>& steps) {
  const ZipOutside outside = entriesOutsideDirectory(fd, size);
  if (outside.runs.empty() || halted()) return;
  const ZipOutsideReader entries(fd, outside, block);
  if (entries.reader() == nullptr) {
    shortfall(kOutsideDirectory);
    return;
  }
  // Its reader reads the runs one after another, not at their places in
  // the file: no place of its members is noted.
  std::vector<IndexRange> unplaced;
  std::vector<IndexRange>* const places = std::exchange(stored_, &unplaced);
  walk(entries.reader(), container, steps, false, false, {}, outside.listed);
  stored_ = places;
}

void Unpacking::splitZip(int fd, int parts, const Container& container, std::span<std::uint8_t> block,
                         std::vector<Member>& steps) {
  // The other parts lie beside the last, named after it.
  std::vector<FileDescriptor> earlier;
  std::vector<int> missing;
  for (int part = 1; part < parts; ++part) {
    const std::string path = splitZipPartPath(container.path, part, parts);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
      missing.push_back(part);
      continue;
    }
    earlier.push_back(std::move(file));
  }
  if (!missing.empty()) return shortfall(missingPartsReason(missing, parts));
  std::vector<int> inOrder;
  for (const FileDescriptor& file : earlier) inOrder.push_back(file.get());
  inOrder.push_back(fd);
  const SplitZipReader set(inOrder, block);
  if (set.reader() == nullptr) return shortfall(kDamaged);
  walk(set.reader(), container, steps, false, false);
}

void Unpacking::squashfs(int fd, std::int64_t offset, std::int64_t size, const Container& container,
                         std::vector<Member>& steps) {
  SquashfsImage image(fd, offset, size);
  switch (image.status()) {
    case SquashfsImage::Status::opened: break;
    case SquashfsImage::Status::unsupportedCompressor:
      return shortfall("unsupported format: squashfs compressed with " + image.compressorName());
    case SquashfsImage::Status::damaged: return shortfall(kDamaged);
  }
  const SquashfsImage::End end = image.walk(
      scan_.limits_.entries, [&](const std::string& name, std::int64_t index, bool isFile, MemberBytes& bytes) {
        if (halted()) return false;
        steps.push_back(Member{name, index});
        if (isFile) {
          if (noteMember_) noteMember_(steps);
          (void)member(bytes, name, joinMember(container.path, name), container, steps, Layer::entry);
        }
        steps.pop_back();
        return true;
      });
  switch (end) {
    case SquashfsImage::End::end:
    case SquashfsImage::End::halted: break;
    case SquashfsImage::End::tooManyEntries:
      limitReached("limit reached: " + groupedDigits(scan_.limits_.entries) + " entries");
      break;
    case SquashfsImage::End::damaged: shortfall(kDamaged); break;
  }
}

void Unpacking::walk(archive* reader, const Container& container, std::vector<Member>& steps, bool weak, bool counted,
                     const std::function<void()>& recognised, std::int64_t firstIndex) {
  MemberWalk entries(reader, container.name, scan_.limits_.entries);
  entries.numberFrom(firstIndex);
  // The directory's names are those of its own entries only.
  if (container.depth == 1 && !counted && firstIndex == 0 && fileNames_) entries.nameUnnamedBy(fileNames_);
  // Each member's place in the bytes it is stored in, for the container
  // that walks this archive (member() moves stored_ on for its own).
  std::vector<IndexRange>* const places = stored_;
  bool first = true;
  while (!halted() && entries.next()) {
    if (first && recognised) recognised();
    first = false;
    steps.push_back(Member{entries.name(), entries.index()});
    // A folder changes nothing below it: only files and links replace.
    if (noteMember_ && !entries.isFolder()) noteMember_(steps);
    const std::optional<std::int64_t> storedAt = entries.storedAt();
    const std::int64_t searched = member(reader, joinMember(container.path, entries.name()), entries, container, steps,
                                         counted ? Layer::countedEntry : Layer::entry);
    if (storedAt && searched > 0) places->push_back({*storedAt, *storedAt + searched});
    steps.pop_back();
  }
  ended(reader, entries, weak);
}

std::int64_t Unpacking::openInside(MemberReading& bytes, const std::string& path, std::string_view name,
                                   const Container& container, std::vector<Member>& steps) {
  const ByteView head = bytes.fresh;
  // An archive in a compressed archive's stream is that archive: its
  // entries are named and counted as the container's own. A stream
  // compressed twice is a member of its own.
  const bool inPlace = bytes.layer == Layer::stream && !isCompressedStream(head);
  if (!inPlace && container.depth >= scan_.limits_.depth) {
    // Too deep to open: the member's own bytes are still searched, and its
    // siblings after it.
    tooDeep();
    return 0;
  }
  if (declaredDecoderMemory(head) > scan_.limits_.decoderMemory) {
    shortfall(kTooMuchMemory);
    return 0;
  }
  // The inner reader takes the member's bytes as they are searched: first
  // the block read already, then block by block. Once it opens from the
  // member's start, nothing is kept for a zip with data in front.
  PullBlock pull = bytes.pull();
  const std::function<void()> keptNoLonger = [&bytes] { bytes.kept.openedFromStart(); };
  const bool weak = signatureOf(head) != ArchiveSignature::strong;
  if (!inPlace) {
    const std::string innerName(name);
    open(head, pull, Container{path, innerName, container.depth + 1}, steps, keptNoLonger);
  } else if (const ArchiveReader inner = newArchiveReader(); inner && openOnStream(inner.get(), pull)) {
    const Member raw = std::move(steps.back());
    steps.pop_back();
    walk(inner.get(), container, steps, weak, true, keptNoLonger);
    steps.push_back(raw);
    return bytesTaken(inner.get());
  } else if (!halted_ && signatureOf(bytes.fresh) == ArchiveSignature::strong) {
    shortfall(kDamaged);
  }
  return 0;
}

void Unpacking::openKept(const KeptZip& kept, ByteView tail, std::int64_t tailOffset, const std::string& path,
                         std::string_view name, const Container& container, std::vector<Member>& steps) {
  if (const ArchiveReader zip = kept.open()) {
    const std::string innerName(name);
    walk(zip.get(), Container{path, innerName, container.depth + 1}, steps, true, false);
    return;
  }
  if (kept.wasOpenedFromStart() || !KeptZip::endsLikeZip(tail, tailOffset)) return;
  if (container.depth >= scan_.limits_.depth) {
    tooDeep();
  } else if (kept.overLimit()) {
    shortfall("limit reached: zip with data in front over " + byteCount(static_cast<std::int64_t>(kKeptZipLimit)) +
              ", inside another archive");
  } else if (kept.noEntryInFront()) {
    shortfall("limit reached: zip with over " + byteCount(static_cast<std::int64_t>(kKeptZipLead)) +
              " in front, inside another archive");
  }
}

void Unpacking::ended(archive* reader, const MemberWalk& entries, bool weak) {
  if (entries.skippedDamage()) shortfall(kDamaged);
  switch (entries.end()) {
    case MemberWalk::End::none:
    case MemberWalk::End::end: break;
    case MemberWalk::End::tooManyEntries:
      limitReached("limit reached: " + groupedDigits(scan_.limits_.entries) + " entries");
      break;
    // The data was recognised by no format and no filter: it only looked
    // like an archive, or is too damaged to tell.
    case MemberWalk::End::plainData:
    case MemberWalk::End::damaged:
      if (weak && !entries.anyEntry()) break;
      shortfall(archive_read_has_encrypted_entries(reader) > 0 ? kEncrypted : kDamaged);
      break;
  }
}

}  // namespace vellum::detail
