// SPDX-License-Identifier: MIT
// The sampled prefilter kernels: each reads the samples of one block of a
// region, hashes them and lists the samples that pass the table: the
// GramTable for small catalogues, the WideGramTable for large ones. The
// matcher calls a kernel once per block and checks the positions before
// each listed sample itself, so that the kernels' loops hold nothing but
// loads, hashes and table lookups.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matching/detail/GramTable.h"
#include "matching/detail/Prefilter.h"
#include "matching/detail/WideGramTable.h"

namespace vellum::detail {

// Samples per kernel call (4 KiB of input): short enough that the list of
// hits stays in the first-level cache, long enough that the call is noise.
inline constexpr std::size_t kBlockSamples = 256;

// Samples the SSE and NEON kernels hash before they test their bits
// together: one 64-byte cache line.
inline constexpr std::size_t kGroupSamples = 4;

// A kernel: tests the `samples` samples at `from`, `from` + kStride, ...,
// each of whose kGram bytes lie below `size`, and writes the position
// of each sample whose bit is set to `out`, in ascending order. Returns the
// number written; `out` needs room for `samples` positions.
using SampleKernel = std::size_t (*)(const GramTable& table, const std::uint8_t* bytes, std::size_t size,
                                     std::size_t from, std::size_t samples, std::size_t* out);

// Tests the samples from `from` on one at a time: a kernel's tail, fewer
// than a group. No vector instructions, so any kernel may call it.
inline std::size_t sampleHitsOneByOne(const GramTable& table, const std::uint8_t* bytes, std::size_t from,
                                      std::size_t samples, std::size_t* out) {
  std::size_t hits = 0;
  for (std::size_t sample = 0; sample < samples; ++sample) {
    const std::size_t position = from + sample * GramTable::kStride;
    out[hits] = position;
    hits += table.mayHold(GramTable::hash(GramTable::gramAt(bytes + position))) ? 1 : 0;
  }
  return hits;
}

// The same for the WideGramTable.
using WideSampleKernel = std::size_t (*)(const WideGramTable& table, const std::uint8_t* bytes, std::size_t size,
                                         std::size_t from, std::size_t samples, std::size_t* out);

// Tests the samples from `from` on one at a time against the WideGramTable:
// a vector kernel's tail, fewer than a step.
inline std::size_t wideSampleHitsOneByOne(const WideGramTable& table, const std::uint8_t* bytes, std::size_t from,
                                          std::size_t samples, std::size_t* out) {
  std::size_t hits = 0;
  for (std::size_t sample = 0; sample < samples; ++sample) {
    const std::size_t position = from + sample * WideGramTable::kStride;
    out[hits] = position;
    hits += table.mayHold(GramTable::gramAt(bytes + position)) ? 1 : 0;
  }
  return hits;
}

// The kernels; each may only be called on a CPU with its extension.
std::size_t sampleHitsSse(const GramTable& table, const std::uint8_t* bytes, std::size_t size, std::size_t from,
                          std::size_t samples, std::size_t* out);
std::size_t sampleHitsAvx2(const GramTable& table, const std::uint8_t* bytes, std::size_t size, std::size_t from,
                           std::size_t samples, std::size_t* out);
std::size_t sampleHitsNeon(const GramTable& table, const std::uint8_t* bytes, std::size_t size, std::size_t from,
                           std::size_t samples, std::size_t* out);
// NEON uses the plain one, which reads a sample, hashes it and loads its
// word one at a time; the SSE4 one hashes four samples in a vector and
// forms their bits there too, and loads their four words one by one.
std::size_t wideSampleHitsPlain(const WideGramTable& table, const std::uint8_t* bytes, std::size_t size,
                                std::size_t from, std::size_t samples, std::size_t* out);
std::size_t wideSampleHitsSse(const WideGramTable& table, const std::uint8_t* bytes, std::size_t size,
                              std::size_t from, std::size_t samples, std::size_t* out);
std::size_t wideSampleHitsAvx2(const WideGramTable& table, const std::uint8_t* bytes, std::size_t size,
                               std::size_t from, std::size_t samples, std::size_t* out);
std::size_t wideSampleHitsAvx512(const WideGramTable& table, const std::uint8_t* bytes, std::size_t size,
                                 std::size_t from, std::size_t samples, std::size_t* out);

}  // namespace vellum::detail
