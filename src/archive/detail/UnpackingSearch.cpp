// SPDX-License-Identifier: MIT
// Searching a member's bytes as they are unpacked, block by block through
// one BlockSearch, and handing them on to the reader of an archive or key
// store found in them; a stream read once (a pipe) is searched the same
// way. What a member's bytes are opened as is UnpackingOpen.cpp's.
#include <archive.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "archive/ArchiveSniff.h"
#include "archive/EncodedCopies.h"
#include "archive/StoredMembers.h"
#include "archive/detail/ArchiveReader.h"
#include "archive/detail/KeptZip.h"
#include "archive/detail/KeyStoreHits.h"
#include "archive/detail/MemberExtents.h"
#include "archive/detail/MemberWalk.h"
#include "archive/detail/Unpacking.h"
#include "matching/BlockSearch.h"
#include "records/HitFromResults.h"

namespace vellum::detail {
namespace {

// The bytes of a member for an inner reader: `fresh`, the block read
// already, then what `more` reads, block by block.
PullBlock replayThen(const ByteView& fresh, std::function<std::optional<ByteView>()> more) {
  return [&fresh, more = std::move(more), replay = true]() mutable -> std::optional<ByteView> {
    if (!replay) return more();
    replay = false;
    return fresh;
  };
}

}  // namespace

void Unpacking::stream(int fd, const std::string& path) {
  BlockSearch search(scan_.matcher_, block(0));
  ByteView fresh;  // the bytes the last advance() read
  bool failed = false;

  const auto advance = [&] {
    const std::span<std::uint8_t> room = search.room();
    if (halted() || failed) return false;
    ssize_t count = 0;
    do {
      count = ::read(fd, room.data(), room.size());
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
      failed = count < 0;
      return false;
    }
    fresh = search.feed(static_cast<std::size_t>(count));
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
  if (search.results().empty()) return;
  Hit hit = hitFromResults(path, search.results(), scan_.targets_);
  dropFoundInMembers(hit.found, fileStored_);
  if (!hit.found.empty()) onHit_(std::move(hit));
}

Unpacking::MemberReading::MemberReading(Unpacking& unpacking, MemberBytes& data, std::span<std::uint8_t> block,
                                        Layer layer, bool keep)
    : unpacking(unpacking),
      layer(layer),
      search(unpacking.scan_.matcher_, block),
      data(data),
      searching(layer != Layer::stream),
      extents(unpacking.scan_.targets_) {
  if (!keep) kept.drop();
}

bool Unpacking::MemberReading::advance() {
  if (!searching && !search.window().empty()) {
    previous.assign(search.window().begin(), search.window().end());
    previousBase = search.base();
  }
  const std::span<std::uint8_t> room = search.room();
  if (unpacking.halted()) return false;
  const std::size_t count = data.read(room);
  // The reader handed out the hole's first zeros, and passed over the rest.
  if (data.skipped() > 0) search.skipHole(data.skipped(), BlockSearch::HoleStart::fed);
  skippedHole = skippedHole || data.skipped() > 0;
  if (count == 0) return false;
  fresh = searching ? search.feed(count) : search.feedUnsearched(count);
  extents.saw(search.window(), search.base(), search.results());
  if (layer != Layer::countedEntry) unpacking.spend(count);
  if (skippedHole) kept.drop();
  kept.add(fresh);
  return true;
}

PullBlock Unpacking::MemberReading::pull() {
  return replayThen(fresh, [this]() -> std::optional<ByteView> {
    // An inner archive cannot be read across a hole it never sees: it ends
    // there, and the member counts as not fully searched.
    if (advance()) return skippedHole ? std::nullopt : std::optional<ByteView>(fresh);
    if (data.failed()) return std::nullopt;
    return ByteView{};
  });
}

void Unpacking::MemberReading::searchFrom(std::int64_t from) {
  searching = true;
  // The end of an archive in a stream lies in the last block read or, when
  // that was the stream's end, the one before: its reader takes one block
  // at a time.
  const auto searchPart = [&](ByteView bytes, std::int64_t at) {
    const auto skip =
        static_cast<std::size_t>(std::clamp<std::int64_t>(from - at, 0, static_cast<std::int64_t>(bytes.size())));
    unpacking.scan_.matcher_.matches(bytes.subspan(skip), at + static_cast<std::int64_t>(skip), search.results());
  };
  if (!previous.empty() && from < search.base()) searchPart(previous, previousBase);
  searchPart(search.window(), search.base());
  extents.saw(search.window(), search.base(), search.results());
}

std::int64_t Unpacking::member(archive* reader, const std::string& path, const MemberWalk& entries,
                               const Container& container, std::vector<Member>& steps, Layer layer) {
  if (entries.encrypted()) {
    shortfall(kEncrypted);
    return -1;
  }
  MemberData data(reader);
  return member(data, entries.name(), path, container, steps, layer);
}

std::int64_t Unpacking::member(MemberBytes& data, std::string_view name, const std::string& path,
                               const Container& container, std::vector<Member>& steps, Layer layer) {
  // The places of this member's own members in its bytes, while they are
  // walked.
  std::vector<IndexRange> places;
  const struct Noting {
    Unpacking& unpacking;
    std::vector<IndexRange>* outer;
    ~Noting() { unpacking.stored_ = outer; }
  } noting{*this, std::exchange(stored_, &places)};
  const auto depth = static_cast<std::size_t>(container.depth);
  MemberReading bytes(*this, data, block(layer == Layer::stream ? 2 * depth - 1 : 2 * depth), layer,
                    container.depth < scan_.limits_.depth);
  // A member's encoded runs are decoded as a file's are.
  EncodedCopies copies(scan_.matcher_, scan_.targets_);
  bytes.search.watch([&copies](ByteView seen, std::int64_t offset) { copies.feed(seen, offset); });
  std::optional<KeyStoreBytes> store;  // a key store's bytes, read whole once searched
  const bool any = bytes.advance();
  if (any && layer == Layer::stream && container.depth == 1 && lookAtUnpackedStart_) lookAtUnpackedStart_(bytes.fresh);
  if (any && looksLikeKeyStore(bytes.fresh)) {
    store.emplace();
    store->add(bytes.fresh);
    bytes.kept.drop();
  }
  // Where the stream's own search starts: all of it, unless an archive in
  // it accounts for its first bytes.
  const std::int64_t searchedFrom = any && looksLikeArchive(bytes.fresh) ? openInside(bytes, path, name, container, steps) : 0;
  // Whatever the inner archive left unread (padding, or all of it) is
  // still searched as the member's own bytes: in a stream, the bytes from
  // where its archive ended. After a halt its archive did not end: nothing
  // is left to search.
  if (!bytes.searching && !halted()) bytes.searchFrom(searchedFrom);
  while (bytes.advance()) {
    if (store) store->add(bytes.fresh);
  }
  endMember(bytes, copies, store, places, path, name, container, steps);
  return bytes.skippedHole ? -1 : bytes.search.end();
}

void Unpacking::endMember(MemberReading& bytes, EncodedCopies& copies, std::optional<KeyStoreBytes>& store,
                          const std::vector<IndexRange>& places, const std::string& path, std::string_view name,
                          const Container& container, std::vector<Member>& steps) {
  const bool failed = bytes.data.failed();
  if (failed) shortfall(kDamaged);
  if (!failed && !halted()) openKept(bytes.kept, bytes.search.window(), bytes.search.base(), path, name, container, steps);
  // A key store's findings are named by the certificates that hold them.
  bool named = false;
  if (store && !failed && !halted_) {
    const ArchiveScan::KeyStoreOutcome outcome = reportKeyStore(store->bytes(), store->isWhole(), path, steps,
                                                                scan_.matcher_, scan_.targets_, onHit_, stopRequested_);
    named = outcome.named;
    if (!outcome.notFullySearched.empty()) shortfall(outcome.notFullySearched);
  }
  bytes.extents.ended();
  const MatchResults& results = bytes.search.results();
  std::vector<Found> encoded = encodedCopies(copies, path, container, steps);
  if ((!results.empty() && !named) || !encoded.empty()) {
    Hit hit = hitFromResults(path, named ? MatchResults{} : results, scan_.targets_);
    bytes.extents.mark(hit, results);
    hit.found.insert(hit.found.end(), encoded.begin(), encoded.end());
    sortInFileOrder(hit.found);
    dropFoundInMembers(hit.found, places);
    hit.members = steps;
    if (!hit.found.empty()) onHit_(std::move(hit));
  }
}

std::vector<Found> Unpacking::encodedCopies(EncodedCopies& copies, const std::string& path, const Container& container,
                                            const std::vector<Member>& steps) {
  // What a member's runs decode to opens one level deeper than the member,
  // with the depth that is left; its hits are named below the member.
  ArchiveLimits limits = scan_.limits_;
  limits.depth -= container.depth;
  const ArchiveScan inner(scan_.matcher_, scan_.targets_, limits);
  const std::function<void(Hit)> below = [&](Hit hit) {
    hit.members.insert(hit.members.begin(), steps.begin(), steps.end());
    onHit_(std::move(hit));
  };
  // The worker's scratch holds the blocks of the levels above: the inner
  // scan has one of its own.
  const EncodedCopies::Containers containers{inner, path, {}, below, stopRequested_};
  EncodedCopies::Outcome outcome = copies.finish(limits.depth >= 1 && !halted_ ? &containers : nullptr);
  if (!outcome.notFullySearched.empty()) shortfall(outcome.notFullySearched);
  return std::move(outcome.found);
}

}  // namespace vellum::detail
