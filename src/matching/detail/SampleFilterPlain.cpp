// SPDX-License-Identifier: MIT
// The plain sampled kernel for the WideGramTable, for the paths whose CPUs
// have no gather: one sample, one hash and one table word at a time, a
// cache line asked for ahead per four samples.
#include "matching/detail/SampleFilter.h"

namespace vellum::detail {

std::size_t wideSampleHitsPlain(const WideGramTable& table, const std::uint8_t* bytes, std::size_t size,
                                std::size_t from, std::size_t samples, std::size_t* out) {
  const bool prefetch = canPrefetchBeyond(size, from, samples * WideGramTable::kStride);
  std::size_t hits = 0;
  std::size_t sample = 0;
  for (; sample + kGroupSamples <= samples; sample += kGroupSamples) {
    const std::size_t position = from + sample * WideGramTable::kStride;
    if (prefetch) prefetchAhead(bytes, position);
    hits += wideSampleHitsOneByOne(table, bytes, position, kGroupSamples, out + hits);
  }
  return hits + wideSampleHitsOneByOne(table, bytes, from + sample * WideGramTable::kStride, samples - sample,
                                       out + hits);
}

}  // namespace vellum::detail
