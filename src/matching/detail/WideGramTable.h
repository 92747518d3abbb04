// SPDX-License-Identifier: MIT
// The table of the sampled prefilter for large catalogues, the one every
// vector path runs in front of the two-byte prefix table once there are
// too many patterns for the GramTable and the BucketMasks to stay sharp.
//
// Samples are read as for the GramTable: kGram bytes every kStride bytes,
// and an occurrence holds, whole, the window at exactly one sample. What
// changes is the table. With thousands of patterns, one bit per window in
// 2^17 bits would pass a sample in five; here each window sets two bits
// of one 32-bit word, chosen by two independent hashes, and a sample
// passes only if both bits of its word are set (a Bloom filter blocked in
// words, so that a sample still costs one table load). The table grows
// with the catalogue up to kMaxWordBits, 512 KiB, so that it stays in the
// second-level cache. For each word it keeps the offsets d of the windows
// that fell in it, so that a passing sample names the few positions to
// check. The filter only narrows: every position it lets through is still
// checked against the prefix table and compared in full, so it never
// changes a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "matching/Bytes.h"
#include "matching/detail/GramTable.h"

namespace vellum::detail {

struct WideGramTable {
  static constexpr std::size_t kGram = GramTable::kGram;
  static constexpr std::size_t kStride = GramTable::kStride;
  // Words at least and at most: 4 KiB to 512 KiB. Past 256 KiB the gathers
  // slow down a little, but for 500 targets the larger table passes a
  // third as many samples, and each passing sample costs a few cache
  // misses in the prefix table and the patterns.
  static constexpr unsigned kMinWordBits = 10;
  static constexpr unsigned kMaxWordBits = 17;
  static constexpr std::uint32_t kWordMultiplier = 0x9E3779B1u;  // Knuth's multiplicative hash
  static constexpr std::uint32_t kBitMultiplier = 0x85EBCA77u;   // an odd constant from MurmurHash3

  // 2^wordBits words; in each, the two bits of every window that hashes there.
  std::vector<std::uint32_t> words;
  // For each word, bit d set when the window at offset d of some pattern
  // fell in it. Read only where a sample passed.
  std::vector<std::uint16_t> offsets;
  // 32 - wordBits: the shift that turns the word hash into a word index.
  unsigned wordShift = 32;

  // False when some pattern is shorter than kStride + kGram - 1, in which
  // case an occurrence might hold no whole sample and the search must not
  // use the table.
  bool usable = false;

  // The windows of every pattern, in a table of about two words per window.
  [[nodiscard]] static WideGramTable build(std::span<const ByteView> patterns);

  // The index of the word of the sample `gram` (GramTable::gramAt).
  [[nodiscard]] std::uint32_t wordOf(std::uint32_t gram) const { return gram * kWordMultiplier >> wordShift; }

  // The two bits that a window equal to `gram` sets in its word; one bit
  // when both hashes pick the same.
  [[nodiscard]] static std::uint32_t bitsOf(std::uint32_t gram) {
    const std::uint32_t hashed = gram * kBitMultiplier;
    return std::uint32_t{1} << (hashed >> 27) | std::uint32_t{1} << (hashed >> 22 & 31);
  }

  // Whether a window of some pattern may equal the sample `gram`.
  [[nodiscard]] bool mayHold(std::uint32_t gram) const {
    const std::uint32_t bits = bitsOf(gram);
    return (words[wordOf(gram)] & bits) == bits;
  }

  // The offsets d of the windows in the word of the sample at `bytes`: an
  // occurrence holding that sample starts at `bytes` - d for one of them.
  [[nodiscard]] std::uint16_t offsetsAt(const std::uint8_t* bytes) const {
    return offsets[wordOf(GramTable::gramAt(bytes))];
  }
};

}  // namespace vellum::detail
