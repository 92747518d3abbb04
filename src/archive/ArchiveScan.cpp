// SPDX-License-Identifier: MIT
#include "archive/ArchiveScan.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "archive/ArchiveSniff.h"
#include "archive/ImageFolder.h"
#include "archive/MemberPath.h"
#include "archive/detail/ArchiveReader.h"
#include "archive/detail/ImageLayout.h"
#include "archive/detail/ImageScan.h"
#include "archive/detail/KeptZip.h"
#include "archive/detail/KeyStoreHits.h"
#include "archive/detail/MemberWalk.h"
#include "archive/detail/UnpackBudget.h"
#include "archive/detail/ZipLayout.h"
#include "base/FileDescriptor.h"
#include "records/HitFromResults.h"
#include "records/RunSummary.h"

namespace vellum {
namespace detail {
namespace {

// The scratch block for each layer, and for reading the file itself: large
// enough that the matcher's per-call cost vanishes and the signature of
// an ISO 9660 image (at 32 KiB) lies in a member's first block, small
// enough that a worker's 4 MiB buffer holds every layer of the default
// limit.
constexpr std::size_t kBlock = 128 * 1024;  // 128 KiB

// "1 GiB", "512 MiB", "128 KiB" or "1,000 bytes".
std::string byteCount(std::int64_t bytes) {
  constexpr std::int64_t kKiB = 1024;
  constexpr std::int64_t kMiB = kKiB * 1024;
  if (bytes >= 1024 * kMiB && bytes % (1024 * kMiB) == 0) return groupedDigits(bytes / (1024 * kMiB)) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return groupedDigits(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return groupedDigits(bytes / kKiB) + " KiB";
  return groupedDigits(bytes) + " bytes";
}

// The bytes of a member for an inner reader: `fresh`, the block read
// already, then what `more` reads, block by block.
PullBlock replayThen(const ByteView& fresh, std::function<std::optional<ByteView>()> more) {
  return [&fresh, more = std::move(more), replay = true]() mutable -> std::optional<ByteView> {
    if (!replay) return more();
    replay = false;
    return fresh;
  };
}

constexpr std::string_view kDamaged = "damaged";
constexpr std::string_view kEncrypted = "encrypted";
constexpr std::string_view kTooMuchMemory = "needs too much memory";
constexpr std::string_view kChanged = "changed while read";
constexpr std::string_view kOutsideDirectory = "entries outside the zip directory";
// A layer of an image folder that is a symbolic link: it may lead anywhere.
constexpr std::string_view kLinkNotFollowed = "a link, not followed";

}  // namespace

// The state of one scan(): the budget spent so far and why the file was
// not fully searched, if it was not. Lives on the worker's stack.
class Unpacking {
 public:
  Unpacking(const ArchiveScan& scan, std::span<std::uint8_t> scratch, const std::function<void(Hit)>& onHit,
            const std::function<bool()>& stopRequested, std::int64_t fileSize)
      : scan_(scan), onHit_(onHit), stopRequested_(stopRequested), budget_(scan.limits_, fileSize) {
    if (scratch.size() < scan.scratchSize()) {
      spare_.resize(scan.scratchSize());
      scratch = spare_;
    }
    scratch_ = scratch;
  }

  // The block for reading the file (0), the unpacked stream of a compressed
  // archive at `depth` (2 * depth - 1) or the members of one (2 * depth).
  [[nodiscard]] std::span<std::uint8_t> block(std::size_t index) const {
    return scratch_.subspan(index * kBlock, kBlock);
  }

  // Where an archive's entries are named and found from: the archive's
  // path and last name, the steps that reach it, its depth.
  struct Container {
    const std::string& path;
    std::string_view name;
    int depth;
  };

  // Opens the bytes `pull` hands out, which begin with `head`, as a
  // compressed stream or an archive, and unpacks them as `container`. Data
  // that only matched a weak signature and that no reader can open is a
  // plain file, searched as such by the caller. `recognised` is called
  // once they are known to be what they began like, before their entries
  // are searched.
  void open(ByteView head, PullBlock& pull, const Container& container, std::vector<Member>& steps,
            const std::function<void()>& recognised = {}) {
    const bool weak = signatureOf(head) != ArchiveSignature::strong;
    if (isCompressedStream(head)) {
      const CompressedStream inner(head, pull, scan_.limits_.decoderMemory, [this] { shortfall(kTooMuchMemory); });
      if (inner.reader() != nullptr) return unpackStream(inner, container, steps, weak, recognised);
    } else if (const ArchiveReader inner = newArchiveReader(); inner && openOnStream(inner.get(), pull)) {
      return walk(inner.get(), container, steps, weak, false, recognised);
    }
    if (!halted_ && !weak) shortfall(kDamaged);
  }

  // Searches the one member of the open compressed stream `inner`, calling
  // `recognised` first.
  void unpackStream(const CompressedStream& inner, const Container& container, std::vector<Member>& steps,
                    bool weak, const std::function<void()>& recognised = {}) {
    MemberWalk entries(inner, container.name, scan_.limits_.entries);
    if (entries.next()) {
      if (recognised) recognised();
      steps.push_back(Member{entries.name(), entries.index()});
      member(inner.reader(), joinMember(container.path, entries.name()), entries, container, steps, Layer::stream);
      steps.pop_back();
    }
    ended(inner.reader(), entries, weak);
  }

  // Unpacks the file open on `fd` at depth 1, whose first bytes are
  // `head`: an archive is read through seeks (a zip through its
  // directory), a compressed stream from its start.
  // `steps` lead to the file where it is itself a member of something (a
  // layer of an image folder).
  void file(int fd, std::int64_t size, ByteView head, const Container& container, std::span<std::uint8_t> block,
            std::vector<Member> steps = {}) {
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
      // A zip is read through its directory: an entry it does not list is
      // never read, though an unzipper reading front to back would find it.
      if (archive_format(reader.get()) == ARCHIVE_FORMAT_ZIP && hasEntriesOutsideDirectory(fd, size)) {
        shortfall(kOutsideDirectory);
      }
    }
  }

  // Where the file's own entries that libarchive gives no name are named
  // from (MemberWalk::nameUnnamedBy).
  void nameUnnamedBy(std::function<std::vector<std::string>()> names) { fileNames_ = std::move(names); }

  // Hands `look` the first unpacked bytes of the file, when it is a
  // compressed stream, before anything in them is searched (a container
  // image compressed as a whole is known so).
  void lookAtUnpackedStart(std::function<void(ByteView)> look) { lookAtUnpackedStart_ = std::move(look); }

  // Tells `note` of every entry before it is searched (container images
  // list their layers' files so).
  void noteMembers(std::function<void(const std::vector<Member>&)> note) { noteMember_ = std::move(note); }

  // Takes note that the file was not fully searched, and why, unless a
  // cause was noted already.
  void shortfall(std::string_view reason) {
    if (reason_.empty()) reason_ = reason;
  }

  // Why the file was not fully searched; empty when it was, or on a stop.
  [[nodiscard]] std::string reason() const { return stopped_ ? std::string() : reason_; }

  // Searches the stream open on `fd` (a pipe, standard input), read once
  // from where it stands, as a file scan would, and unpacks it as its
  // bytes arrive when they begin like an archive: an archive at depth 1
  // whose container is the stream, named `path`.
  void stream(int fd, const std::string& path) {
    const Matcher& matcher = scan_.matcher_;
    const auto overlap = static_cast<std::size_t>(matcher.overlap());
    const std::span<std::uint8_t> buffer = block(0);
    MatchResults results;
    std::int64_t base = 0;  // stream offset of buffer[0]
    std::size_t valid = 0;  // bytes in the buffer, carried ones included
    ByteView fresh;         // the bytes the last advance() read
    bool failed = false;

    // As in member(): the carry is made on the next call, since an inner
    // archive's reader may use the fresh bytes until then.
    const auto advance = [&] {
      const std::size_t carry = std::min(valid, overlap);
      base += static_cast<std::int64_t>(valid - carry);
      std::memmove(buffer.data(), buffer.data() + (valid - carry), carry);
      valid = carry;
      if (halted() || failed) return false;
      ssize_t count = 0;
      do {
        count = ::read(fd, buffer.data() + carry, buffer.size() - carry);
      } while (count < 0 && errno == EINTR);
      if (count <= 0) {
        failed = count < 0;
        return false;
      }
      valid = carry + static_cast<std::size_t>(count);
      matcher.matches(ByteView(buffer.data(), valid), base, results);
      fresh = ByteView(buffer.data() + carry, static_cast<std::size_t>(count));
      // A stream's own bytes are read, not unpacked.
      budget_.read(static_cast<std::size_t>(count));
      return true;
    };

    if (advance() && looksLikeArchive(fresh)) {
      if (declaredDecoderMemory(fresh) > scan_.limits_.decoderMemory) {
        shortfall(kTooMuchMemory);
      } else {
        PullBlock pull = replayThen(fresh, [&]() -> std::optional<ByteView> {
          if (advance()) return fresh;
          if (failed) return std::nullopt;
          return ByteView{};
        });
        std::vector<Member> steps;
        open(fresh, pull, Container{path, lastComponent(path), 1}, steps);
      }
    }
    // Whatever the archive left unread is still searched as the stream's
    // own bytes.
    while (advance()) {
    }
    if (failed) shortfall(kDamaged);
    if (!results.empty()) onHit_(hitFromResults(path, results, scan_.targets_));
  }

 private:
  // What a member read by member() is.
  enum class Layer {
    entry,         // an entry of an archive
    countedEntry,  // one whose bytes were counted already, as its archive's unpacked stream
    stream,        // the unpacked stream of a compressed archive (CompressedStream)
  };

  [[nodiscard]] bool halted() {
    if (!halted_ && stopRequested_ && stopRequested_()) halted_ = stopped_ = true;
    return halted_;
  }

  void limitReached(std::string_view reason) {
    shortfall(reason);
    halted_ = true;
  }

  void tooDeep() { shortfall("limit reached: nested " + std::to_string(scan_.limits_.depth) + " deep"); }

  // Counts `count` more unpacked bytes against the limits.
  void spend(std::size_t count) {
    if (budget_.spend(count)) return;
    const ArchiveLimits& limits = scan_.limits_;
    limitReached(budget_.unpacked() > limits.bytes
                     ? "limit reached: " + byteCount(limits.bytes) + " unpacked"
                     : "limit reached: unpacked " + groupedDigits(limits.ratio) + " times its size");
  }

  // Why `entries` of `reader` ended, as a shortfall.
  void ended(archive* reader, const MemberWalk& entries, bool weak) {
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

  // Reads every entry of the open `reader`, the archive `container`.
  // `counted`: its bytes were counted already, as a compressed archive's
  // unpacked stream.
  // `recognised` is called at the first entry: the data was an archive
  // after all, rather than plain data that only the raw fallback took.
  void walk(archive* reader, const Container& container, std::vector<Member>& steps, bool weak, bool counted,
            const std::function<void()>& recognised = {}) {
    MemberWalk entries(reader, container.name, scan_.limits_.entries);
    if (container.depth == 1 && !counted && fileNames_) entries.nameUnnamedBy(fileNames_);
    bool first = true;
    while (!halted() && entries.next()) {
      if (first && recognised) recognised();
      first = false;
      steps.push_back(Member{entries.name(), entries.index()});
      // A folder changes nothing below it: only files and links replace.
      if (noteMember_ && !entries.isFolder()) noteMember_(steps);
      member(reader, joinMember(container.path, entries.name()), entries, container, steps,
             counted ? Layer::countedEntry : Layer::entry);
      steps.pop_back();
    }
    ended(reader, entries, weak);
  }

  // Searches the member whose header `entries` read last, a member of
  // `container`, and unpacks it in turn when it is an archive. The
  // unpacked stream of a compressed archive (Layer::stream) is searched
  // only where an archive in it does not account for its bytes: the
  // archive's entries are the container's own, searched as such, and its
  // bytes are searched from where it ended.
  void member(archive* reader, const std::string& path, const MemberWalk& entries, const Container& container,
              std::vector<Member>& steps, Layer layer) {
    if (entries.encrypted()) {
      shortfall(kEncrypted);
      return;
    }
    const Matcher& matcher = scan_.matcher_;
    const auto overlap = static_cast<std::size_t>(matcher.overlap());
    const auto depth = static_cast<std::size_t>(container.depth);
    const std::span<std::uint8_t> buffer = block(layer == Layer::stream ? 2 * depth - 1 : 2 * depth);
    MemberData data(reader);
    MatchResults results;
    std::int64_t base = 0;     // member offset of buffer[0]
    std::size_t valid = 0;     // bytes in the buffer, carried ones included
    ByteView fresh;            // the bytes the last advance() read
    bool skippedHole = false;  // a hole of a sparse member was passed over
    bool searching = true;     // whether advance() searches what it reads
    // While it does not: the block before the buffer's, at member offset
    // previousBase, where an archive in a stream may have ended.
    Bytes previous;
    std::int64_t previousBase = 0;
    // The member's bytes, for a zip with data in front of it, which opens
    // only once they are all read.
    KeptZip kept;
    if (container.depth >= scan_.limits_.depth) kept.drop();
    // Once the member opens as an archive from its start, nothing is kept.
    const std::function<void()> keptNoLonger = [&kept] { kept.openedFromStart(); };

    // Reads the next block behind the bytes carried from the last one and
    // searches it; false at the end of the member. The carry is made only
    // here, on the next call, because an inner archive's reader may use the
    // fresh bytes until then.
    const auto advance = [&] {
      // The last overlap() bytes are searched again at the head of the next
      // block: no pattern is longer than overlap() + 1, so one that
      // straddles the seam is found there, at its true member offset.
      const std::size_t carry = std::min(valid, overlap);
      if (!searching && valid > 0) {
        previous.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(valid));
        previousBase = base;
      }
      base += static_cast<std::int64_t>(valid - carry);
      std::memmove(buffer.data(), buffer.data() + (valid - carry), carry);
      valid = carry;
      if (halted()) return false;
      const std::size_t count = data.read(buffer.subspan(carry));
      // A hole passed over: the carried bytes are zeros, as the hole's last
      // ones are, so they now stand for those.
      base += data.skipped();
      skippedHole = skippedHole || data.skipped() > 0;
      if (count == 0) return false;
      valid = carry + count;
      if (searching) matcher.matches(ByteView(buffer.data(), valid), base, results);
      fresh = ByteView(buffer.data() + carry, count);
      if (layer != Layer::countedEntry) spend(count);
      if (skippedHole) kept.drop();
      kept.add(fresh);
      return true;
    };

    // Where the stream's own search starts: all of it, unless an archive
    // in it accounts for its first bytes.
    std::int64_t searchedFrom = 0;
    if (layer == Layer::stream) searching = false;
    std::optional<KeyStoreBytes> store;  // a key store's bytes, read whole once searched
    const bool any = advance();
    if (any && layer == Layer::stream && container.depth == 1 && lookAtUnpackedStart_) lookAtUnpackedStart_(fresh);
    if (any && looksLikeKeyStore(fresh)) {
      store.emplace();
      store->add(fresh);
      kept.drop();
    }
    if (any && looksLikeArchive(fresh)) {
      const bool stream = isCompressedStream(fresh);
      // An archive in a compressed archive's stream is that archive: its
      // entries are named and counted as the container's own. A stream
      // compressed twice is a member of its own.
      const bool inPlace = layer == Layer::stream && !stream;
      if (!inPlace && container.depth >= scan_.limits_.depth) {
        // Too deep to open: the member's own bytes are still searched below,
        // and its siblings after it.
        tooDeep();
      } else if (declaredDecoderMemory(fresh) > scan_.limits_.decoderMemory) {
        shortfall(kTooMuchMemory);
      } else {
        // The inner reader takes the member's bytes as they are searched:
        // first the block read already, then block by block.
        PullBlock pull = replayThen(fresh, [&]() -> std::optional<ByteView> {
          // An inner archive cannot be read across a hole it never sees:
          // it ends there, and the member counts as not fully searched.
          if (advance()) return skippedHole ? std::nullopt : std::optional<ByteView>(fresh);
          if (data.failed()) return std::nullopt;
          return ByteView{};
        });
        if (!inPlace) {
          const std::string innerName(entries.name());
          open(fresh, pull, Container{path, innerName, container.depth + 1}, steps, keptNoLonger);
        } else if (const ArchiveReader inner = newArchiveReader(); inner && openOnStream(inner.get(), pull)) {
          const Member raw = std::move(steps.back());
          steps.pop_back();
          walk(inner.get(), container, steps, signatureOf(fresh) != ArchiveSignature::strong, true, keptNoLonger);
          steps.push_back(raw);
          searchedFrom = bytesTaken(inner.get());
        } else if (!halted_ && signatureOf(fresh) == ArchiveSignature::strong) {
          shortfall(kDamaged);
        }
      }
    }
    // Whatever the inner archive left unread (padding, or all of it) is
    // still searched as the member's own bytes. In a stream, that is the
    // bytes from where its archive ended: its reader takes one block at a
    // time, so that end lies in the last block read or, when that was the
    // stream's end, the one before. After a halt its archive did not end:
    // nothing is left to search.
    if (!searching && !halted()) {
      searching = true;
      const auto searchFrom = [&](ByteView bytes, std::int64_t at) {
        const auto skip = static_cast<std::size_t>(
            std::clamp<std::int64_t>(searchedFrom - at, 0, static_cast<std::int64_t>(bytes.size())));
        matcher.matches(bytes.subspan(skip), at + static_cast<std::int64_t>(skip), results);
      };
      if (!previous.empty() && searchedFrom < base) searchFrom(previous, previousBase);
      searchFrom(ByteView(buffer.data(), valid), base);
    }
    while (advance()) {
      if (store) store->add(fresh);
    }
    if (data.failed()) shortfall(kDamaged);
    if (!data.failed() && !halted()) openKept(kept, ByteView(buffer.data(), valid), base, path, entries, container, steps);
    // A key store's findings are named by the certificates that hold them.
    bool named = false;
    if (store && !data.failed() && !halted_) {
      const ArchiveScan::KeyStoreOutcome outcome = reportKeyStore(store->bytes(), store->isWhole(), path, steps,
                                                                  scan_.matcher_, scan_.targets_, onHit_);
      named = outcome.named;
      if (!outcome.notFullySearched.empty()) shortfall(outcome.notFullySearched);
    }
    if (!results.empty() && !named) {
      Hit hit = hitFromResults(path, results, scan_.targets_);
      hit.members = steps;
      onHit_(std::move(hit));
    }
  }

  // Opens the member `kept` holds, when it is a zip with data in front of
  // it, and walks it as a member of `container` (its bytes were searched
  // as the member's own already). `tail` is the member's last bytes, from
  // member offset `tailOffset`: a member that ends like a zip but was not
  // kept is counted as not fully searched.
  void openKept(const KeptZip& kept, ByteView tail, std::int64_t tailOffset, const std::string& path,
                const MemberWalk& entries, const Container& container, std::vector<Member>& steps) {
    if (const ArchiveReader zip = kept.open()) {
      const std::string innerName(entries.name());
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

  const ArchiveScan& scan_;
  const std::function<void(Hit)>& onHit_;
  const std::function<bool()>& stopRequested_;
  UnpackBudget budget_;
  std::span<std::uint8_t> scratch_;
  std::vector<std::uint8_t> spare_;  // only when the worker's buffer is too small
  std::string reason_;       // why something was left unsearched; empty while nothing was
  std::function<void(const std::vector<Member>&)> noteMember_;
  std::function<std::vector<std::string>()> fileNames_;
  std::function<void(ByteView)> lookAtUnpackedStart_;
  bool halted_ = false;      // nothing more is unpacked: a limit or a stop
  bool stopped_ = false;     // the halt was a stop
};

}  // namespace detail

ArchiveScan::ArchiveScan(const Matcher& matcher, const std::vector<Target>& targets, ArchiveLimits limits)
    : matcher_(matcher), targets_(targets), limits_(limits) {}

std::size_t ArchiveScan::scratchSize() const {
  return (2 * static_cast<std::size_t>(std::max(limits_.depth, 1)) + 1) * detail::kBlock;
}

ArchiveScanResult ArchiveScan::scan(int fd, const std::string& path, std::span<std::uint8_t> scratch,
                                    const std::function<void(Hit)>& onHit,
                                    const std::function<bool()>& stopRequested) const {
  struct stat before {};
  if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) return {std::string(detail::kDamaged)};
  const detail::Utf8Names utf8Names;

  // Container images: a first pass reads their manifests, and their
  // layers' hits are named by image and layer (ImageScan.h). A tar on disk
  // is looked at before the scan, one compressed as a whole once its
  // first bytes are unpacked.
  std::optional<detail::ImageScan> images;
  const std::function<void(Hit)> route = [&](Hit hit) {
    if (images) {
      images->take(std::move(hit), onHit);
    } else {
      onHit(std::move(hit));
    }
  };
  detail::Unpacking unpacking(*this, scratch, route, stopRequested, static_cast<std::int64_t>(before.st_size));
  const auto readImages = [&](detail::ImageLayout found) {
    if (!found.limitReached.empty()) unpacking.shortfall(found.limitReached);
    if (found.images.empty()) return;
    images.emplace(path, std::move(found.images));
    unpacking.noteMembers([&](const std::vector<Member>& steps) { images->noteMember(steps); });
  };
  readImages(detail::readImageLayout(fd, limits_.entries));
  unpacking.lookAtUnpackedStart([&](ByteView start) {
    if (!images && detail::startsLikeImage(start)) readImages(detail::readCompressedImageLayout(fd, limits_));
  });
  const std::span<std::uint8_t> block = unpacking.block(0);
  // The head is read as the scan's own first block, holes as zeros.
  const ByteView head(block.data(), detail::readAt(fd, block.first(kSniffLength), 0));
  if (declaredDecoderMemory(head) > limits_.decoderMemory) return {std::string(detail::kTooMuchMemory)};
  unpacking.file(fd, static_cast<std::int64_t>(before.st_size), head, {path, detail::lastComponent(path), 1}, block);
  if (images) images->finish(onHit);

  struct stat after {};
  if (::fstat(fd, &after) != 0 || after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    unpacking.shortfall(detail::kChanged);
  }
  return {unpacking.reason()};
}

ArchiveScanResult ArchiveScan::scanImageFolder(const ImageFolder& folder, std::span<std::uint8_t> scratch,
                                               const std::function<void(Hit)>& onHit,
                                               const std::function<bool()>& stopRequested) const {
  const detail::Utf8Names utf8Names;
  detail::ImageScan images(folder.path(), folder.images());
  const std::function<void(Hit)> route = [&](Hit hit) { images.take(std::move(hit), onHit); };
  std::string reason;
  const auto shortfall = [&](std::string_view why) {
    if (reason.empty()) reason = why;
  };
  if (!folder.limitReached().empty()) shortfall(folder.limitReached());
  for (const std::string& blob : folder.layerBlobs()) {
    if (stopRequested && stopRequested()) break;
    const FileDescriptor file(folder.openBlob(blob));
    struct stat status {};
    if (!file.isOpen() && errno == ELOOP) {
      shortfall(detail::kLinkNotFollowed);
      continue;
    }
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
      shortfall(detail::kDamaged);  // a layer the image lists is missing
      continue;
    }
    detail::Unpacking unpacking(*this, scratch, route, stopRequested, static_cast<std::int64_t>(status.st_size));
    unpacking.noteMembers([&](const std::vector<Member>& steps) { images.noteMember(steps); });
    const std::span<std::uint8_t> block = unpacking.block(0);
    const ByteView head(block.data(), detail::readAt(file.get(), block.first(kSniffLength), 0));
    if (declaredDecoderMemory(head) > limits_.decoderMemory) {
      shortfall(detail::kTooMuchMemory);
      continue;
    }
    // Its files are named as members of the layer's blob, which the image
    // scan then names by image.
    const std::string layerPath = joinMember(folder.path(), blob);
    unpacking.file(file.get(), static_cast<std::int64_t>(status.st_size), head,
                   {layerPath, detail::lastComponent(blob), 1}, block, {Member{blob, 0}});
    if (const std::string why = unpacking.reason(); !why.empty()) shortfall(why);
  }
  images.finish(onHit);
  return {reason};
}

ArchiveScanResult ArchiveScan::scanStream(int fd, const std::string& path, std::span<std::uint8_t> scratch,
                                          const std::function<void(Hit)>& onHit,
                                          const std::function<bool()>& stopRequested) const {
  const detail::Utf8Names utf8Names;
  detail::Unpacking unpacking(*this, scratch, onHit, stopRequested, 0);
  unpacking.stream(fd, path);
  return {unpacking.reason()};
}

}  // namespace vellum
