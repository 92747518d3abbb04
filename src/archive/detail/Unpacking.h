// SPDX-License-Identifier: MIT
// The unpacking of one file (or stream, or image layer) for ArchiveScan:
// the budget spent so far, why the file was not fully searched if it was
// not, and the walk down through what its members are. It lives on the
// worker's stack for one scan() and is never shared.
//
// Its work is in two rooms, which call each other as archives nest:
// UnpackingOpen.cpp opens what a member is (the reader for a file, a
// compressed stream or an archive, and the walk over its entries), and
// UnpackingSearch.cpp searches a member's bytes as they are unpacked, and
// hands those on to the reader of an archive found in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ArchiveScan.h"
#include "archive/detail/ArchiveReader.h"
#include "archive/detail/KeptZip.h"
#include "archive/detail/KeyStoreHits.h"
#include "archive/detail/MemberBytes.h"
#include "archive/detail/MemberExtents.h"
#include "archive/detail/UnpackBudget.h"
#include "matching/BlockSearch.h"
#include "matching/Bytes.h"
#include "matching/IndexRange.h"
#include "records/Run.h"

struct archive;

namespace vellum {
class EncodedCopies;
}  // namespace vellum

namespace vellum::detail {

class MemberWalk;

// The scratch block for each layer, and for reading the file itself: large
// enough that the matcher's per-call cost vanishes and the signature of
// an ISO 9660 image (at 32 KiB) lies in a member's first block, small
// enough that a worker's 4 MiB buffer holds every layer of the default
// limit.
inline constexpr std::size_t kBlock = 128 * 1024;  // 128 KiB

// Why a file was not fully searched, in the words ArchiveScanResult gives.
inline constexpr std::string_view kDamaged = "damaged";
inline constexpr std::string_view kEncrypted = "encrypted";
inline constexpr std::string_view kTooMuchMemory = "needs too much memory";
inline constexpr std::string_view kChanged = "changed while read";
// Entries outside a zip's directory that cannot be read as a stream.
inline constexpr std::string_view kOutsideDirectory = "entries outside the zip directory";
// A layer of an image folder that is a symbolic link: it may lead anywhere.
inline constexpr std::string_view kLinkNotFollowed = "a link, not followed";

// "1 GiB", "512 MiB", "128 KiB" or "1,000 bytes".
[[nodiscard]] std::string byteCount(std::int64_t bytes);

class Unpacking {
 public:
  Unpacking(const ArchiveScan& scan, std::span<std::uint8_t> scratch, const std::function<void(Hit)>& onHit,
            const std::function<bool()>& stopRequested, std::int64_t fileSize);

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
            const std::function<void()>& recognised = {});

  // Searches the one member of the open compressed stream `inner`, calling
  // `recognised` first.
  void unpackStream(const CompressedStream& inner, const Container& container, std::vector<Member>& steps,
                    bool weak, const std::function<void()>& recognised = {});

  // Unpacks the file open on `fd` at depth 1, whose first bytes are
  // `head`: an archive is read through seeks (a zip through its
  // directory), a compressed stream from its start.
  // `steps` lead to the file where it is itself a member of something (a
  // layer of an image folder).
  void file(int fd, std::int64_t size, ByteView head, const Container& container, std::span<std::uint8_t> block,
            std::vector<Member> steps = {});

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

  // Where the members searched of the archive walked at depth 1 (the file,
  // or the stream) lie in its own bytes, as they are stored there
  // (MemberWalk::storedAt()).
  [[nodiscard]] const std::vector<IndexRange>& storedMembers() const { return fileStored_; }

  // Searches the stream open on `fd` (a pipe, standard input), read once
  // from where it stands, as a file scan would, and unpacks it as its
  // bytes arrive when they begin like an archive: an archive at depth 1
  // whose container is the stream, named `path`.
  void stream(int fd, const std::string& path);

 private:
  // What a member read by member() is.
  enum class Layer {
    entry,         // an entry of an archive
    countedEntry,  // one whose bytes were counted already, as its archive's unpacked stream
    stream,        // the unpacked stream of a compressed archive (CompressedStream)
  };

  [[nodiscard]] bool halted();

  void limitReached(std::string_view reason);

  void tooDeep();

  // Counts `count` more unpacked bytes against the limits.
  void spend(std::size_t count);

  // Why `entries` of `reader` ended, as a shortfall.
  void ended(archive* reader, const MemberWalk& entries, bool weak);

  // Reads every entry of the open `reader`, the archive `container`.
  // `counted`: its bytes were counted already, as a compressed archive's
  // unpacked stream.
  // `recognised` is called at the first entry: the data was an archive
  // after all, rather than plain data that only the raw fallback took.
  // `firstIndex` numbers its entries after those of an earlier reading of
  // the same archive.
  void walk(archive* reader, const Container& container, std::vector<Member>& steps, bool weak, bool counted,
            const std::function<void()>& recognised = {}, std::int64_t firstIndex = 0);

  // A zip is read through its directory, so the entries it does not list
  // (the replaced copy of a member that a zip updated in place keeps, an
  // entry hidden in front) are read again, as an unzipper reading front to
  // back finds them, from the file open on `fd`, of `size` bytes.
  void outsideDirectory(int fd, std::int64_t size, const Container& container, std::span<std::uint8_t> block,
                        std::vector<Member>& steps);

  // A member's bytes as member() reads them, a block at a time through one
  // search, for the reader of an archive found in them as well, and kept
  // for a zip with data in front (KeptZip).
  struct MemberReading {
    // The member whose data `reader` holds, read into `block`; `keep`:
    // whether a zip with data in front may still be opened at its depth.
    MemberReading(Unpacking& unpacking, MemberBytes& data, std::span<std::uint8_t> block, Layer layer, bool keep);

    // Reads the next block behind the bytes carried from the last one and
    // searches it, unless `searching` is off; false at the end of the
    // member, or once the unpacking halts.
    [[nodiscard]] bool advance();

    // The bytes for an inner reader: the block read already, then block by
    // block, each searched as the member's own as it goes.
    [[nodiscard]] PullBlock pull();

    // Turns the search on, for the bytes from member offset `from` on
    // (where an archive in the member ended), those read already included.
    void searchFrom(std::int64_t from);

    Unpacking& unpacking;
    Layer layer;
    BlockSearch search;
    MemberBytes& data;
    ByteView fresh;            // the bytes the last advance() read
    bool skippedHole = false;  // a hole of a sparse member was passed over
    bool searching = true;     // whether advance() searches what it reads
    // While it does not: the block before the search's window, at member
    // offset previousBase, where an archive in a stream may have ended.
    Bytes previous;
    std::int64_t previousBase = 0;
    // The member's bytes, for a zip with data in front of it, which opens
    // only once they are all read.
    KeptZip kept;
    // The extents of its findings, judged from its bytes as they pass.
    MemberExtents extents;
  };

  // Searches the member whose header `entries` read last, a member of
  // `container`, and unpacks it in turn when it is an archive. The
  // unpacked stream of a compressed archive (Layer::stream) is searched
  // only where an archive in it does not account for its bytes: the
  // archive's entries are the container's own, searched as such, and its
  // bytes are searched from where it ended. A copy in the member's own
  // bytes that lies in a member of it, stored as it is, is that member's
  // and reported as such only. Each finding carries its extent, judged from
  // the member's bytes as they pass (MemberExtents.h). Returns how many
  // bytes were searched from the member's start, in one run; -1 when a
  // hole broke it, or nothing was searched.
  [[nodiscard]] std::int64_t member(archive* reader, const std::string& path, const MemberWalk& entries,
                                    const Container& container, std::vector<Member>& steps, Layer layer);
  // The same for a member named `name` whose bytes `data` reads.
  [[nodiscard]] std::int64_t member(MemberBytes& data, std::string_view name, const std::string& path,
                                    const Container& container, std::vector<Member>& steps, Layer layer);

  // Searches the entries of the split zip whose last part, of `parts`, is
  // the file open on `fd`, with its other parts beside it, as entries of
  // `container`; names the parts that are missing.
  void splitZip(int fd, int parts, const Container& container, std::span<std::uint8_t> block,
                std::vector<Member>& steps);

  // Searches every file of the squashfs image at file offset `offset` of
  // the file open on `fd`, of `size` bytes, as entries of `container`.
  void squashfs(int fd, std::int64_t offset, std::int64_t size, const Container& container,
                std::vector<Member>& steps);

  // Ends the search of a member's encoded runs: unpacks what they decode
  // to, with the depth left below `container`, and returns the copies
  // they hold, in the member's own offsets.
  [[nodiscard]] std::vector<Found> encodedCopies(EncodedCopies& copies, const std::string& path,
                                                 const Container& container, const std::vector<Member>& steps);

  // Opens the archive that the member `bytes` begins like, whose first
  // block they hold, and walks it, reading the member on through `bytes`.
  // Returns the member offset from which its bytes are still to be
  // searched as its own: where an archive in a compressed stream ended, or
  // 0.
  [[nodiscard]] std::int64_t openInside(MemberReading& bytes, const std::string& path, std::string_view name,
                                        const Container& container, std::vector<Member>& steps);

  // Once the member `bytes` is read to its end: notes why it was not, opens
  // a zip with data in front, names a key store's findings by certificate,
  // and reports the member's own findings, those of its encoded runs
  // (`copies`) among them, but those in `places`, the places of its own
  // members stored as they are.
  void endMember(MemberReading& bytes, EncodedCopies& copies, std::optional<KeyStoreBytes>& store,
                 const std::vector<IndexRange>& places, const std::string& path, std::string_view name,
                 const Container& container, std::vector<Member>& steps);

  // Opens the member `kept` holds, when it is a zip with data in front of
  // it, and walks it as a member of `container` (its bytes were searched
  // as the member's own already). `tail` is the member's last bytes, from
  // member offset `tailOffset`: a member that ends like a zip but was not
  // kept is counted as not fully searched.
  void openKept(const KeptZip& kept, ByteView tail, std::int64_t tailOffset, const std::string& path,
                std::string_view name, const Container& container, std::vector<Member>& steps);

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
  std::vector<IndexRange> fileStored_;                // storedMembers()
  std::vector<IndexRange>* stored_ = &fileStored_;   // where walk() notes its members' stored places
  bool halted_ = false;      // nothing more is unpacked: a limit or a stop
  bool stopped_ = false;     // the halt was a stop
};

}  // namespace vellum::detail
