// SPDX-License-Identifier: MIT
// The NEON sampled prefilter kernel, for 64-bit ARM: four samples, one
// cache line, per step, picked out of the line by one de-interleaving load
// and hashed in one vector; NEON has no gather, so the four bits are read
// one by one.
#include "matching/detail/SampleFilter.h"

#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

#include <arm_neon.h>

namespace vellum::detail {

std::size_t sampleHitsNeon(const GramTable& table, const std::uint8_t* bytes, std::size_t size, std::size_t from,
                           std::size_t samples, std::size_t* out) {
  constexpr std::size_t kStepBytes = kGroupSamples * GramTable::kStride;  // one cache line
  const uint32x4_t multiplier = vdupq_n_u32(GramTable::kMultiplier);
  const bool prefetch = canPrefetchBeyond(size, from, samples * GramTable::kStride);
  // The load reads the whole line, past the last sample's bytes, so only
  // the groups whose line lies inside the region are read this way; the
  // rest, at most a line's worth, go to the one-by-one tail.
  const std::size_t lines = size < from + kStepBytes ? 0 : (size - from - kStepBytes) / kStepBytes + 1;
  const std::size_t groups = samples / kGroupSamples < lines ? samples / kGroupSamples : lines;
  std::size_t hits = 0;
  for (std::size_t group = 0; group < groups; ++group) {
    const std::size_t position = from + group * kStepBytes;
    if (prefetch) prefetchAhead(bytes, position);
    // Lane k of val[0] holds the four bytes at 16 k: sample k.
    const uint32x4x4_t line = vld4q_u32(reinterpret_cast<const std::uint32_t*>(bytes + position));
    const uint32x4_t hashed = vshrq_n_u32(vmulq_u32(line.val[0], multiplier), 32 - GramTable::kHashBits);
    const std::uint32_t any = table.shiftedWord(vgetq_lane_u32(hashed, 0)) | table.shiftedWord(vgetq_lane_u32(hashed, 1)) |
                              table.shiftedWord(vgetq_lane_u32(hashed, 2)) | table.shiftedWord(vgetq_lane_u32(hashed, 3));
    if ((any & 1) != 0) [[unlikely]] {
      hits += sampleHitsOneByOne(table, bytes, position, kGroupSamples, out + hits);
    }
  }
  const std::size_t sample = groups * kGroupSamples;
  return hits + sampleHitsOneByOne(table, bytes, from + sample * GramTable::kStride, samples - sample, out + hits);
}

}  // namespace vellum::detail

#endif
