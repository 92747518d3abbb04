// SPDX-License-Identifier: MIT
// The carry between blocks, and holes passed over behind it.
#include "matching/BlockSearch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vellum {

BlockSearch::BlockSearch(const Matcher& matcher, std::span<std::uint8_t> block)
    : matcher_(matcher), block_(block), overlap_(static_cast<std::size_t>(matcher.overlap())) {
  // A block no larger than the carry would leave no room to read into.
  if (block_.size() <= overlap_) std::abort();
}

void BlockSearch::roll() {
  if (rolled_) return;
  rolled_ = true;
  // The last overlap() bytes are searched again at the head of the next
  // block: no pattern is longer than overlap() + 1, so one that straddles
  // the seam is found there, at its true offset. The carry is made only
  // here, when room is asked for, rather than in feed(): a reader may still
  // be using the bytes fed last until then.
  const std::size_t carry = std::min(valid_, overlap_);
  base_ += static_cast<std::int64_t>(valid_ - carry);
  std::memmove(block_.data(), block_.data() + (valid_ - carry), carry);
  valid_ = carry;
}

std::span<std::uint8_t> BlockSearch::room() {
  roll();
  return block_.subspan(valid_);
}

ByteView BlockSearch::feedUnsearched(std::size_t count) {
  roll();
  const ByteView fresh(block_.data() + valid_, count);
  valid_ += count;
  rolled_ = false;
  return fresh;
}

ByteView BlockSearch::feed(std::size_t count) {
  const ByteView fresh = feedUnsearched(count);
  matcher_.matches(window(), base_, results_);
  if (watch_) watch_(fresh, end() - static_cast<std::int64_t>(count));
  return fresh;
}

void BlockSearch::feedFirst(ByteView bytes) {
  matcher_.matches(bytes, base_, results_);
  if (watch_) watch_(bytes, base_);
  const std::size_t carry = std::min(bytes.size(), overlap_);
  std::memcpy(block_.data(), bytes.data() + (bytes.size() - carry), carry);
  base_ += static_cast<std::int64_t>(bytes.size() - carry);
  valid_ = carry;
  rolled_ = true;
}

void BlockSearch::skipHole(std::int64_t length, HoleStart start) {
  roll();
  std::int64_t searched = 0;
  if (start == HoleStart::unread) {
    // A finding that ends in the hole starts in the carry: the zeros it
    // could end in are searched behind it, in as many pieces as the room
    // needs.
    const std::int64_t zeros = std::min(length, static_cast<std::int64_t>(overlap_) + 1);
    while (searched < zeros) {
      const std::span<std::uint8_t> space = room();
      const auto count = static_cast<std::size_t>(std::min(zeros - searched, static_cast<std::int64_t>(space.size())));
      std::memset(space.data(), 0, count);
      feed(count);
      searched += static_cast<std::int64_t>(count);
    }
    roll();
  }
  base_ += length - searched;
}

}  // namespace vellum
