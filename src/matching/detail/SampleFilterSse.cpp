// SPDX-License-Identifier: MIT
// The SSE4 sampled prefilter kernels, for x86-64-v2 CPUs without AVX2, for
// the GramTable and the WideGramTable: four samples, one cache line, per
// step, hashed in one vector; the table has no vector lookup here, so the
// four words are read one by one. Compiled for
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

// 1 << `exponents` in each lane, for exponents 0 to 31, without the
// variable shifts SSE4 lacks: the float 2^e converted back to an integer.
// 2^31 is out of range and converts to 0x80000000, which is that bit too.
VELLUM_SSE4 inline __m128i powersOfTwo(__m128i exponents) {
  constexpr int kFloatOne = 0x3F800000;  // 1.0f: exponent bias 127 in bits 23 and up
  return _mm_cvttps_epi32(_mm_castsi128_ps(_mm_add_epi32(_mm_slli_epi32(exponents, 23), _mm_set1_epi32(kFloatOne))));
}

VELLUM_SSE4 std::size_t findWideHits(const WideGramTable& table, const std::uint8_t* bytes, std::size_t size,
                                     std::size_t from, std::size_t samples, std::size_t* out) {
  const __m128i wordMultiplier = _mm_set1_epi32(static_cast<int>(WideGramTable::kWordMultiplier));
  const __m128i bitMultiplier = _mm_set1_epi32(static_cast<int>(WideGramTable::kBitMultiplier));
  const __m128i wordShift = _mm_cvtsi32_si128(static_cast<int>(table.wordShift));
  const __m128i lowFive = _mm_set1_epi32(31);
  const bool prefetch = canPrefetchBeyond(size, from, samples * WideGramTable::kStride);
  alignas(16) std::uint32_t words[kGroupSamples];
  alignas(16) std::uint32_t wanted[kGroupSamples];
  std::size_t hits = 0;
  std::size_t sample = 0;
  for (; sample + kGroupSamples <= samples; sample += kGroupSamples) {
    const std::size_t position = from + sample * WideGramTable::kStride;
    if (prefetch) prefetchAhead(bytes, position);
    const __m128i grams = samplesAt(bytes + position);
    const __m128i hashed = _mm_mullo_epi32(grams, bitMultiplier);
    const __m128i bits = _mm_or_si128(powersOfTwo(_mm_srli_epi32(hashed, 27)),
                                      powersOfTwo(_mm_and_si128(_mm_srli_epi32(hashed, 22), lowFive)));
    _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_srl_epi32(_mm_mullo_epi32(grams, wordMultiplier), wordShift));
    _mm_store_si128(reinterpret_cast<__m128i*>(wanted), bits);
    const std::uint32_t* table32 = table.words.data();
    const bool any = ((wanted[0] & ~table32[words[0]]) == 0) | ((wanted[1] & ~table32[words[1]]) == 0) |
                     ((wanted[2] & ~table32[words[2]]) == 0) | ((wanted[3] & ~table32[words[3]]) == 0);
    if (any) [[unlikely]] {
      for (std::size_t lane = 0; lane < kGroupSamples; ++lane) {
        out[hits] = position + lane * WideGramTable::kStride;
        hits += (wanted[lane] & ~table32[words[lane]]) == 0 ? 1 : 0;
      }
    }
  }
  return hits + wideSampleHitsOneByOne(table, bytes, from + sample * WideGramTable::kStride, samples - sample,
                                       out + hits);
}

#undef VELLUM_SSE4

}  // namespace

std::size_t wideSampleHitsSse(const WideGramTable& table, const std::uint8_t* bytes, std::size_t size,
                              std::size_t from, std::size_t samples, std::size_t* out) {
  return findWideHits(table, bytes, size, from, samples, out);
}

std::size_t sampleHitsSse(const GramTable& table, const std::uint8_t* bytes, std::size_t size, std::size_t from,
                          std::size_t samples, std::size_t* out) {
  return findHits(table, bytes, size, from, samples, out);
}

}  // namespace vellum::detail

#endif
