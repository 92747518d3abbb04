// SPDX-License-Identifier: MIT
// The AVX-512 prefilter kernels: each tests the positions of one block of a
// region against the BucketMasks and lists where a pattern may start. The
// matcher calls a kernel once per block and checks the listed positions
// itself, so that the kernels' loops hold nothing but vector work and keep
// their tables in registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matching/detail/BucketMasks.h"

namespace vellum::detail {

// Up to 64 neighbouring positions that the prefilter let through: bit b
// set means that `position + b` may start a pattern.
struct CandidateWord {
  std::size_t position = 0;
  std::uint64_t bits = 0;
};

// Positions per kernel step, which is one 64-byte cache line.
inline constexpr std::size_t kStepPositions = 64;
// Bytes a step reads: its last position needs the fingerprint after it.
inline constexpr std::size_t kStepReach = kStepPositions + BucketMasks::kFingerprint - 1;
// Steps per kernel call (4 KiB): short enough that the candidate list stays
// in L1, long enough that the call is noise.
inline constexpr std::size_t kBlockSteps = 64;

// How far ahead of the search the kernels ask for cache lines. A streaming
// vector loop outruns the hardware prefetcher on these machines and stalls
// on memory without it; a few KiB is far enough to hide the latency and
// near enough not to evict what is still to be read.
inline constexpr std::size_t kPrefetchDistance = 4 * 1024;  // 4 KiB

// Whether every step of a block of `steps` steps from `from` (or of
// `length` bytes from `from`) may ask for
// the cache line kPrefetchDistance beyond it without leaving the region.
// Decided once per block rather than clamped at every step, which costs a
// third of the speed in cache; the last block or so of a region, whose
// lines the blocks before it already asked for, goes without.
inline bool canPrefetchBeyond(std::size_t size, std::size_t from, std::size_t length) {
  return from + length + kPrefetchDistance <= size;
}
inline bool canPrefetch(std::size_t size, std::size_t from, std::size_t steps) {
  return canPrefetchBeyond(size, from, steps * kStepPositions);
}

// Asks for the cache line kPrefetchDistance beyond `position`; only in a
// block for which canPrefetch() holds.
inline void prefetchAhead(const std::uint8_t* bytes, std::size_t position) {
  __builtin_prefetch(bytes + position + kPrefetchDistance);
}

// Appends the word of the step at `position` to the `words` already in
// `out` if it has candidates, and returns the new count. The word is
// written either way and only counted when it has bits, so that a kernel
// that has already branched on a group of steps having some candidate
// needs no further branch per step. `out` needs room for one word per
// step.
inline std::size_t keepStep(CandidateWord* out, std::size_t words, std::size_t position, std::uint64_t bits) {
  out[words] = {position, bits};
  return words + (bits != 0 ? 1 : 0);
}

// A kernel: tests the `steps` steps of positions from `from` on, all of
// whose bytes lie below `size`, and writes one word to `out` for each step
// with candidates, in ascending order. Returns the number of words written.
using PrefilterKernel = std::size_t (*)(const BucketMasks& masks, const std::uint8_t* bytes, std::size_t size,
                                        std::size_t from, std::size_t steps, CandidateWord* out);

// The kernels; each may only be called on a CPU with its extension.
std::size_t prefilterAvx512(const BucketMasks& masks, const std::uint8_t* bytes, std::size_t size, std::size_t from,
                            std::size_t steps, CandidateWord* out);
std::size_t prefilterAvx512Vbmi(const BucketMasks& masks, const std::uint8_t* bytes, std::size_t size,
                                std::size_t from, std::size_t steps, CandidateWord* out);

}  // namespace vellum::detail
