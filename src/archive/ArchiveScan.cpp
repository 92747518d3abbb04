// SPDX-License-Identifier: MIT
#include "archive/ArchiveScan.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "archive/ArchiveSniff.h"
#include "archive/MemberPath.h"
#include "archive/detail/ArchiveReader.h"
#include "archive/detail/MemberWalk.h"
#include "archive/detail/UnpackBudget.h"
#include "records/HitFromResults.h"

namespace vellum {
namespace detail {
namespace {

// The scratch block for each depth, and for reading the file itself: large
// enough that the matcher's per-call cost vanishes and the signature of
// an ISO 9660 image (at 32 KiB) lies in a member's first block, small
// enough that a worker's 4 MiB buffer holds every depth of the default
// limit.
constexpr std::size_t kBlock = 256 * 1024;  // 256 KiB

}  // namespace

// The state of one scan(): the budget spent so far and whether the file was
// fully searched. Lives on the worker's stack.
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

  // The block for reading the file (0) or the members of an archive at
  // `depth` (1 and up).
  [[nodiscard]] std::span<std::uint8_t> block(int depth) const {
    return scratch_.subspan(static_cast<std::size_t>(depth) * kBlock, kBlock);
  }

  // Reads every entry of the open `reader`, the archive at `containerPath`
  // (whose last name is `containerName`, reached through `steps`), at
  // `depth`.
  void walk(archive* reader, const std::string& containerPath, std::string_view containerName, int depth,
            std::vector<Member>& steps) {
    MemberWalk entries(reader, containerName, scan_.limits_.entries);
    while (!halted() && entries.next()) {
      steps.push_back(Member{entries.name(), entries.index()});
      member(reader, joinMember(containerPath, entries.name()), entries.name(), depth, steps);
      steps.pop_back();
    }
    if (entries.skippedDamage()) incomplete_ = true;
    switch (entries.end()) {
      case MemberWalk::End::none:
      case MemberWalk::End::end: break;
      case MemberWalk::End::tooManyEntries: limitReached(); break;
      // The data was recognised by no format and no filter: it only looked
      // like an archive, or is too damaged to tell.
      case MemberWalk::End::plainData:
      case MemberWalk::End::damaged: incomplete_ = true; break;
    }
  }

  // Whether the file counts as fully searched.
  [[nodiscard]] bool fullySearched() const { return stopped_ || !incomplete_; }

 private:
  [[nodiscard]] bool halted() {
    if (!halted_ && stopRequested_ && stopRequested_()) halted_ = stopped_ = true;
    return halted_;
  }

  void limitReached() { halted_ = incomplete_ = true; }

  // Counts `count` more unpacked bytes against the limits.
  void spend(std::size_t count) {
    if (!budget_.spend(count)) limitReached();
  }

  // Searches the member whose header `reader` read last, the member of an
  // archive at `depth`, and unpacks it in turn when it is an archive.
  void member(archive* reader, const std::string& path, std::string_view name, int depth,
              std::vector<Member>& steps) {
    const Matcher& matcher = scan_.matcher_;
    const auto overlap = static_cast<std::size_t>(matcher.overlap());
    const std::span<std::uint8_t> buffer = block(depth);
    MemberData data(reader);
    MatchResults results;
    std::int64_t base = 0;   // member offset of buffer[0]
    std::size_t valid = 0;   // bytes in the buffer, carried ones included
    ByteView fresh;          // the bytes the last advance() read
    bool skippedHole = false;  // a hole of a sparse member was passed over

    // Reads the next block behind the bytes carried from the last one and
    // searches it; false at the end of the member. The carry is made only
    // here, on the next call, because an inner archive's reader may use the
    // fresh bytes until then.
    const auto advance = [&] {
      // The last overlap() bytes are searched again at the head of the next
      // block: no pattern is longer than overlap() + 1, so one that
      // straddles the seam is found there, at its true member offset.
      const std::size_t carry = std::min(valid, overlap);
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
      matcher.matches(ByteView(buffer.data(), valid), base, results);
      fresh = ByteView(buffer.data() + carry, count);
      spend(count);
      return true;
    };

    if (advance() && looksLikeArchive(fresh)) {
      if (depth >= scan_.limits_.depth) {
        // Too deep to open: the member's own bytes are still searched below,
        // and its siblings after it.
        incomplete_ = true;
      } else {
        // The inner reader takes the member's bytes as they are searched:
        // first the block read already, then block by block.
        bool replay = true;
        PullBlock pull = [&]() -> std::optional<ByteView> {
          if (replay) {
            replay = false;
            return fresh;
          }
          // An inner archive cannot be read across a hole it never sees:
          // it ends there, and the member counts as not fully searched.
          if (advance()) return skippedHole ? std::nullopt : std::optional<ByteView>(fresh);
          if (data.failed()) return std::nullopt;
          return ByteView{};
        };
        ArchiveReader inner = newArchiveReader();
        if (inner && openOnStream(inner.get(), pull)) {
          walk(inner.get(), path, name, depth + 1, steps);
        } else if (!halted_) {
          incomplete_ = true;
        }
      }
    }
    // Whatever the inner archive left unread (padding, or all of it) is
    // still searched as the member's own bytes.
    while (advance()) {
    }
    if (data.failed()) incomplete_ = true;
    if (!results.empty()) {
      Hit hit = hitFromResults(path, results, scan_.targets_);
      hit.members = steps;
      onHit_(std::move(hit));
    }
  }

  const ArchiveScan& scan_;
  const std::function<void(Hit)>& onHit_;
  const std::function<bool()>& stopRequested_;
  UnpackBudget budget_;
  std::span<std::uint8_t> scratch_;
  std::vector<std::uint8_t> spare_;  // only when the worker's buffer is too small
  bool incomplete_ = false;  // something was left unsearched
  bool halted_ = false;      // nothing more is unpacked: a limit or a stop
  bool stopped_ = false;     // the halt was a stop
};

}  // namespace detail

ArchiveScan::ArchiveScan(const Matcher& matcher, const std::vector<Target>& targets, ArchiveLimits limits)
    : matcher_(matcher), targets_(targets), limits_(limits) {}

std::size_t ArchiveScan::scratchSize() const {
  return (static_cast<std::size_t>(std::max(limits_.depth, 1)) + 1) * detail::kBlock;
}

bool ArchiveScan::scan(int fd, const std::string& path, std::span<std::uint8_t> scratch,
                       const std::function<void(Hit)>& onHit, const std::function<bool()>& stopRequested) const {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ::lseek(fd, 0, SEEK_SET) != 0) return false;

  detail::Unpacking unpacking(*this, scratch, onHit, stopRequested, static_cast<std::int64_t>(status.st_size));
  detail::FileSource source{fd, unpacking.block(0)};
  const detail::ArchiveReader reader = detail::newArchiveReader();
  if (!reader || !detail::openOnFile(reader.get(), source)) return false;
  std::vector<Member> steps;
  unpacking.walk(reader.get(), path, detail::lastComponent(path), 1, steps);
  return unpacking.fullySearched();
}

}  // namespace vellum
