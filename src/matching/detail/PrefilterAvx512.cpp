// SPDX-License-Identifier: MIT
// The AVX-512BW prefilter kernel: 64 positions, one cache line, per vector
// and step. Compiled for any x86-64; only the functions with the target
// attribute use AVX-512, and the matcher calls them only when the CPU has
// it.
#include "matching/detail/Prefilter.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "matching/detail/StepViews512.h"

namespace vellum::detail {
namespace {

struct Tables {
  __m512i low[BucketMasks::kFingerprint];
  __m512i high[BucketMasks::kFingerprint];
};

struct Lookups {
  __m512i low;
  __m512i high;
};

__attribute__((target("avx512bw"))) inline __m512i broadcast(const BucketMasks::Table& table) {
  // The zero-masking form with every lane selected: the plain one trips
  // GCC 12's uninitialised-value warning in its own header.
  constexpr __mmask16 kAllLanes = 0xFFFF;
  return _mm512_maskz_broadcast_i32x4(kAllLanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

__attribute__((target("avx512bw"))) inline Lookups lookup(const Tables& tables, __m512i data, std::size_t offset) {
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  return {_mm512_shuffle_epi8(tables.low[offset], _mm512_and_si512(data, nibble)),
          _mm512_shuffle_epi8(tables.high[offset], _mm512_and_si512(_mm512_srli_epi16(data, 4), nibble))};
}

// A bit per position of the 64 at `bytes`: set where some bucket survives
// all eight lookups, that is where a pattern may start.
__attribute__((target("avx512bw"))) inline std::uint64_t candidatesAt(const Tables& tables,
                                                                      const std::uint8_t* bytes) {
  const StepViews views = stepViews(bytes);
  const Lookups first = lookup(tables, views.at[0], 0);
  const Lookups second = lookup(tables, views.at[1], 1);
  const Lookups third = lookup(tables, views.at[2], 2);
  const Lookups fourth = lookup(tables, views.at[3], 3);
  const __m512i firstHalf = _mm512_ternarylogic_epi64(first.low, first.high, second.low, kAndOfThree);
  const __m512i secondHalf = _mm512_ternarylogic_epi64(second.high, third.low, third.high, kAndOfThree);
  const __m512i rest = _mm512_ternarylogic_epi64(fourth.low, fourth.high, firstHalf, kAndOfThree);
  return _mm512_test_epi8_mask(secondHalf, rest);
}

__attribute__((target("avx512bw"))) std::size_t findCandidates(const BucketMasks& masks, const std::uint8_t* bytes,
                                                               std::size_t size, std::size_t from, std::size_t steps,
                                                               CandidateWord* out) {
  Tables tables;
  for (std::size_t offset = 0; offset < BucketMasks::kFingerprint; ++offset) {
    tables.low[offset] = broadcast(masks.low[offset]);
    tables.high[offset] = broadcast(masks.high[offset]);
  }
  const bool prefetch = canPrefetch(size, from, steps);
  std::size_t words = 0;
  for (std::size_t step = 0; step < steps; ++step) {
    const std::size_t position = from + step * kStepPositions;
    if (prefetch) prefetchAhead(bytes, position);
    words = keepStep(out, words, position, candidatesAt(tables, bytes + position));
  }
  return words;
}

}  // namespace

std::size_t prefilterAvx512(const BucketMasks& masks, const std::uint8_t* bytes, std::size_t size, std::size_t from,
                            std::size_t steps, CandidateWord* out) {
  return findCandidates(masks, bytes, size, from, steps, out);
}

}  // namespace vellum::detail

#endif
