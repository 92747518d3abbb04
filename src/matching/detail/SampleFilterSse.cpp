// SPDX-License-Identifier: MIT
// The SSE4 sampled prefilter kernel, for x86-64-v2 CPUs without AVX2: four
// samples, one cache line, per step, hashed in one vector; the table has
// no vector lookup here, so the four bits are read one by one. Compiled for
// any x86-64; only the functions with the target attribute use SSE4, and
// the matcher calls them only when the CPU has it.
#include "matching/detail/SampleFilter.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace vellum::detail {
namespace {

#define VELLUM_SSE4 __attribute__((target("sse4.2")))

VELLUM_SSE4 inline __m128i load(const std::uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// The four samples of the step at `bytes`, sample k in lane k: the load
// at 12 k bytes holds sample k in lane k, so three blends gather them
// without a shuffle.
VELLUM_SSE4 inline __m128i samplesAt(const std::uint8_t* bytes) {
  constexpr std::size_t kNextLane = GramTable::kStride - GramTable::kGram;
  __m128i grams = load(bytes);
  grams = _mm_blend_epi16(grams, load(bytes + kNextLane), 0x0C);
  grams = _mm_blend_epi16(grams, load(bytes + 2 * kNextLane), 0x30);
  return _mm_blend_epi16(grams, load(bytes + 3 * kNextLane), 0xC0);
}

VELLUM_SSE4 std::size_t findHits(const GramTable& table, const std::uint8_t* bytes, std::size_t size,
                                 std::size_t from, std::size_t samples, std::size_t* out) {
  const __m128i multiplier = _mm_set1_epi32(static_cast<int>(GramTable::kMultiplier));
  const bool prefetch = canPrefetchBeyond(size, from, samples * GramTable::kStride);
  alignas(16) std::uint32_t hashes[kGroupSamples];
  std::size_t hits = 0;
  std::size_t sample = 0;
  for (; sample + kGroupSamples <= samples; sample += kGroupSamples) {
    const std::size_t position = from + sample * GramTable::kStride;
    if (prefetch) prefetchAhead(bytes, position);
    const __m128i hashed =
        _mm_srli_epi32(_mm_mullo_epi32(samplesAt(bytes + position), multiplier), 32 - GramTable::kHashBits);
    _mm_store_si128(reinterpret_cast<__m128i*>(hashes), hashed);
    const std::uint32_t any = table.shiftedWord(hashes[0]) | table.shiftedWord(hashes[1]) |
                              table.shiftedWord(hashes[2]) | table.shiftedWord(hashes[3]);
    if ((any & 1) != 0) [[unlikely]] {
      for (std::size_t lane = 0; lane < kGroupSamples; ++lane) {
        out[hits] = position + lane * GramTable::kStride;
        hits += table.mayHold(hashes[lane]) ? 1 : 0;
      }
    }
  }
  return hits + sampleHitsOneByOne(table, bytes, from + sample * GramTable::kStride, samples - sample, out + hits);
}

#undef VELLUM_SSE4

}  // namespace

std::size_t sampleHitsSse(const GramTable& table, const std::uint8_t* bytes, std::size_t size, std::size_t from,
                          std::size_t samples, std::size_t* out) {
  return findHits(table, bytes, size, from, samples, out);
}

}  // namespace vellum::detail

#endif
