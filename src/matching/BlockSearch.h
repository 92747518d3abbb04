// SPDX-License-Identifier: MIT
// The search of bytes that arrive a block at a time: a file read chunk by
// chunk, an archive member as it is unpacked, a stream as it comes. It
// keeps the offset of the block, the bytes carried from one block into the
// next and the findings so far, and is the only place that carries bytes
// between blocks, so that a finding across a seam is found once, at its
// true offset, whoever reads the bytes.
//
// The block is the caller's memory: a reader puts the next bytes straight
// into room() and hands them over with feed(), and nothing is copied but
// the carry.
//
//   BlockSearch search(matcher, buffer);
//   for (;;) {
//     const std::size_t count = readInto(search.room());
//     if (count == 0) break;
//     search.feed(count);
//   }
//   report(search.results());
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "matching/Bytes.h"
#include "matching/MatchResults.h"
#include "matching/Matcher.h"

namespace vellum {

class BlockSearch {
 public:
  // Whether a hole's first zeros were fed already (skipHole()).
  enum class HoleStart {
    unread,  // nothing of the hole was fed: its first zeros are searched here
    fed,     // the reader handed its first overlap() zeros or more out, and they were fed
  };

  // Searches for `matcher`'s patterns in bytes put into `block`, which must
  // hold more than overlap() bytes and outlive this; offsets count from 0.
  BlockSearch(const Matcher& matcher, std::span<std::uint8_t> block);

  // Where the next bytes go: the block behind the bytes carried from the
  // last feed(), at offset end(). Makes the carry, so the bytes the last
  // feed() returned are no longer valid.
  [[nodiscard]] std::span<std::uint8_t> room();

  // Takes the first `count` bytes of room() as the next ones and searches
  // them behind the carry. Returns them: they stay where they are until the
  // next room() or skipHole(), for a reader that takes them in turn (an
  // archive inside a member).
  ByteView feed(std::size_t count);

  // As feed(), without searching: for bytes that something else accounts
  // for, and that a caller may search later through window().
  ByteView feedUnsearched(std::size_t count);

  // Searches `bytes`, which lie elsewhere, as the very first bytes (nothing
  // was fed before), and carries their end into the block as feed() does:
  // for bytes read before the search began, which are not copied.
  void feedFirst(ByteView bytes);

  // Passes over the next `length` bytes, a hole of zeros that is not read.
  // With HoleStart::unread the first overlap() + 1 of them, at most, are
  // written to room() and searched, so that a finding ending in them is
  // found; with HoleStart::fed those were fed already and room() is left
  // as it is, bytes the reader put there after the hole included. Either
  // way the carried bytes are zeros, as are the hole's last ones, so they
  // now stand for those and a finding starting in them is found too.
  void skipHole(std::int64_t length, HoleStart start = HoleStart::unread);

  // Hands every byte searched from now on, once, to `watch` as well,
  // with the offset of the first: the bytes of each feed() and
  // feedFirst(), without the carry. Bytes passed over (a hole,
  // feedUnsearched()) are not handed on, so the next offset jumps there.
  using Watch = std::function<void(ByteView bytes, std::int64_t offset)>;
  void watch(Watch watch) { watch_ = std::move(watch); }

  // The bytes in the block, the carry first, and the offset of the first.
  [[nodiscard]] ByteView window() const { return {block_.data(), valid_}; }
  [[nodiscard]] std::int64_t base() const { return base_; }
  // The offset of the next byte fed.
  [[nodiscard]] std::int64_t end() const { return base_ + static_cast<std::int64_t>(valid_); }

  // The first occurrence of each match found so far.
  [[nodiscard]] MatchResults& results() { return results_; }
  [[nodiscard]] const MatchResults& results() const { return results_; }

 private:
  // Moves the last bytes of the window to the start of the block.
  void roll();

  const Matcher& matcher_;
  std::span<std::uint8_t> block_;
  std::size_t overlap_;
  MatchResults results_;
  std::int64_t base_ = 0;   // offset of block_[0]
  std::size_t valid_ = 0;   // bytes in the block, the carry included
  bool rolled_ = true;      // the window holds only the carry since the last feed
  Watch watch_;
};

}  // namespace vellum
