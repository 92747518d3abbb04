// SPDX-License-Identifier: MIT
// The AVX-512 sampled kernel for the WideGramTable: sixteen samples, 256
// bytes, per step, hashed twice in one vector each and tested against their
// table words with one gather. Compiled for any x86-64; only the functions
// with the target attribute use AVX-512, and the matcher calls them only
// when the CPU has it.
#include "matching/detail/SampleFilter.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <bit>

namespace vellum::detail {
namespace {

#define VELLUM_AVX512 __attribute__((target("avx512f,avx512bw")))

// The zero-masking forms with every lane selected stand in for the plain
// intrinsics below: those trip GCC 12's uninitialised-value warning in its
// own header.
constexpr __mmask16 kAllLanes = 0xFFFF;

constexpr std::size_t kStepSamples = 16;
constexpr std::size_t kStepBytes = kStepSamples * WideGramTable::kStride;
// The last line of a step is loaded this much early, so that the step
// reads nothing past its last sample's bytes.
constexpr std::size_t kLastLineBack = WideGramTable::kStride - WideGramTable::kGram;

VELLUM_AVX512 inline __m512i load(const std::uint8_t* bytes) { return _mm512_loadu_si512(bytes); }

// The sixteen samples of the step at `bytes`, sample k in lane k. Each
// 64-byte line holds four samples, its dwords 0, 4, 8 and 12; the last line
// is loaded kLastLineBack bytes early, which moves them to dwords 3, 7, 11
// and 15. Two two-table permutes pick eight samples each from a pair of
// lines, and one lane shuffle joins their low halves.
VELLUM_AVX512 inline __m512i samplesAt(const std::uint8_t* bytes) {
  const __m512i firstPair = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i secondPair = _mm512_setr_epi32(0, 4, 8, 12, 19, 23, 27, 31, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i first = _mm512_permutex2var_epi32(load(bytes), firstPair, load(bytes + 64));
  const __m512i second =
      _mm512_permutex2var_epi32(load(bytes + 128), secondPair, load(bytes + 192 - kLastLineBack));
  return _mm512_maskz_shuffle_i32x4(kAllLanes, first, second, 0x44);  // first's lanes 0 and 1, then second's
}

// A bit per sample of the step at `bytes`: set where both bits of the
// sample's table word are.
VELLUM_AVX512 inline std::uint32_t passingAt(const int* words, __m128i wordShift, const std::uint8_t* bytes) {
  const __m512i grams = samplesAt(bytes);
  const __m512i index = _mm512_maskz_srl_epi32(
      kAllLanes, _mm512_mullo_epi32(grams, _mm512_set1_epi32(static_cast<int>(WideGramTable::kWordMultiplier))),
      wordShift);
  const __m512i hashed = _mm512_mullo_epi32(grams, _mm512_set1_epi32(static_cast<int>(WideGramTable::kBitMultiplier)));
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i firstBit = _mm512_maskz_srli_epi32(kAllLanes, hashed, 27);
  const __m512i secondBit =
      _mm512_and_si512(_mm512_maskz_srli_epi32(kAllLanes, hashed, 22), _mm512_set1_epi32(31));
  const __m512i bits = _mm512_or_si512(_mm512_maskz_sllv_epi32(kAllLanes, one, firstBit),
                                       _mm512_maskz_sllv_epi32(kAllLanes, one, secondBit));
  const __m512i tableWords = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), kAllLanes, index, words, 4);
  const __m512i missing = _mm512_maskz_andnot_epi32(kAllLanes, tableWords, bits);
  return _mm512_testn_epi32_mask(missing, missing);
}

// Appends the position of each sample of the step at `position` whose bit
// is set in `lanes`, in sample order.
inline std::size_t keepSamples(std::size_t* out, std::size_t hits, std::size_t position, std::uint32_t lanes) {
  for (; lanes != 0; lanes &= lanes - 1) {
    out[hits++] = position + static_cast<std::size_t>(std::countr_zero(lanes)) * WideGramTable::kStride;
  }
  return hits;
}

VELLUM_AVX512 std::size_t findHits(const WideGramTable& table, const std::uint8_t* bytes, std::size_t size,
                                   std::size_t from, std::size_t samples, std::size_t* out) {
  const auto* words = reinterpret_cast<const int*>(table.words.data());
  const __m128i wordShift = _mm_cvtsi32_si128(static_cast<int>(table.wordShift));
  const bool prefetch = canPrefetchBeyond(size, from, samples * WideGramTable::kStride);
  std::size_t hits = 0;
  std::size_t sample = 0;
  // Two steps at a time: hits are rare, so one well-predicted branch on
  // both costs less than one per step.
  for (; sample + 2 * kStepSamples <= samples; sample += 2 * kStepSamples) {
    const std::size_t position = from + sample * WideGramTable::kStride;
    if (prefetch) {
      for (std::size_t line = 0; line < 2 * kStepBytes; line += 64) prefetchAhead(bytes, position + line);
    }
    const std::uint32_t first = passingAt(words, wordShift, bytes + position);
    const std::uint32_t second = passingAt(words, wordShift, bytes + position + kStepBytes);
    if ((first | second) != 0) [[unlikely]] {
      hits = keepSamples(out, hits, position, first);
      hits = keepSamples(out, hits, position + kStepBytes, second);
    }
  }
  if (sample + kStepSamples <= samples) {
    const std::size_t position = from + sample * WideGramTable::kStride;
    hits = keepSamples(out, hits, position, passingAt(words, wordShift, bytes + position));
    sample += kStepSamples;
  }
  return hits + wideSampleHitsOneByOne(table, bytes, from + sample * WideGramTable::kStride, samples - sample,
                                       out + hits);
}

#undef VELLUM_AVX512

}  // namespace

std::size_t wideSampleHitsAvx512(const WideGramTable& table, const std::uint8_t* bytes, std::size_t size,
                                 std::size_t from, std::size_t samples, std::size_t* out) {
  return findHits(table, bytes, size, from, samples, out);
}

}  // namespace vellum::detail

#endif
