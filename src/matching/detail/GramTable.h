// SPDX-License-Identifier: MIT
// The table of the sampled prefilter, the one the SSE, AVX2 and NEON paths
// run in front of the two-byte prefix table for small catalogues (see
// WideGramTable for large ones).
//
// Every pattern is at least kStride + kGram - 1 bytes long, so an
// occurrence that starts at position p holds, whole, the kGram bytes at
// exactly one sample position q = p + d with q a multiple of kStride and
// 0 <= d < kStride: those bytes are the pattern's bytes d to d + kGram - 1.
// The table holds a hash bit for each such window of each pattern (640 of
// them for the built-in catalogue), so the search reads kGram bytes every
// kStride bytes, and only where the bit of a sample is set does it go on
// to check the positions q - d for the offsets d of the windows with that
// hash, usually one. The filter
// only narrows: every position it lets through is still checked against
// the prefix table and compared in full, so it never changes a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "matching/Bytes.h"

namespace vellum::detail {

struct GramTable {
  static constexpr std::size_t kGram = 4;     // bytes read per sample
  static constexpr std::size_t kStride = 16;  // bytes from one sample to the next
  // 2^17 bits, 16 KiB: with 640 windows about one sample in 200 of any
  // input passes, and the table stays in the first-level cache.
  static constexpr unsigned kHashBits = 17;
  static constexpr std::uint32_t kMultiplier = 0x9E3779B1u;  // Knuth's multiplicative hash

  // 2^kHashBits bits, 32 to a word; bit h set when some window hashes to h.
  std::vector<std::uint32_t> words;
  // For each hash, bit d set when the window at offset d of some pattern
  // has it. Read only where the bit in `words` is set.
  std::vector<std::uint16_t> offsets;

  // False when some pattern is shorter than kStride + kGram - 1, in which
  // case an occurrence might hold no whole sample and the search must not
  // use the table.
  bool usable = false;

  // The windows of every pattern, hashed into the table.
  [[nodiscard]] static GramTable build(std::span<const ByteView> patterns);

  // The kGram bytes at `bytes` as one number, in the machine's byte order:
  // the table and every kernel read them the same way.
  [[nodiscard]] static std::uint32_t gramAt(const std::uint8_t* bytes) {
    std::uint32_t gram;
    std::memcpy(&gram, bytes, sizeof gram);
    return gram;
  }

  [[nodiscard]] static std::uint32_t hash(std::uint32_t gram) { return gram * kMultiplier >> (32 - kHashBits); }

  // The table word of `hash` shifted so that its bit 0 is the hash's bit;
  // the other bits are noise. Kernels OR several of these and test bit 0
  // once.
  [[nodiscard]] std::uint32_t shiftedWord(std::uint32_t hash) const { return words[hash >> 5] >> (hash & 31); }

  // The offsets d of the windows that hash as the sample at `bytes` does:
  // an occurrence holding that sample starts at `bytes` - d for one of them.
  [[nodiscard]] std::uint16_t offsetsAt(const std::uint8_t* bytes) const { return offsets[hash(gramAt(bytes))]; }

  // Whether a window of some pattern may hash to `hash`.
  [[nodiscard]] bool mayHold(std::uint32_t hash) const { return (shiftedWord(hash) & 1) != 0; }
};

}  // namespace vellum::detail
