// SPDX-License-Identifier: MIT
// The AVX2 sampled prefilter kernels, for the GramTable and for the
// WideGramTable: eight samples, 128 bytes, per step, hashed in one vector
// and looked up in the table with one gather.
// Compiled for any x86-64; only the functions with the target attribute
// use AVX2, and the matcher calls them only when the CPU has it.
#include "matching/detail/SampleFilter.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace vellum::detail {
namespace {

constexpr std::size_t kStepSamples = 8;
// The lane that holds each sample of a step; see samplesAt().
constexpr unsigned kLaneOfSample[kStepSamples] = {0, 4, 1, 5, 2, 6, 3, 7};

__attribute__((target("avx2"))) inline __m256i load(const std::uint8_t* bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// The samples of the step at `bytes` in the order lanes 0-7 hold them:
// 0, 2, 4, 6, 1, 3, 5, 7. Each 32-byte load holds two samples 16 bytes
// apart, one per 128-bit lane, so four loads 28 bytes apart and three
// blends gather all eight without a shuffle.
__attribute__((target("avx2"))) inline __m256i samplesAt(const std::uint8_t* bytes) {
  constexpr std::size_t kNextLane = 2 * GramTable::kStride - GramTable::kGram;  // moves dword k's sample 32 on
  __m256i grams = load(bytes);
  grams = _mm256_blend_epi32(grams, load(bytes + kNextLane), 0x22);
  grams = _mm256_blend_epi32(grams, load(bytes + 2 * kNextLane), 0x44);
  return _mm256_blend_epi32(grams, load(bytes + 3 * kNextLane), 0x88);
}

// The table bits of the step at `bytes`, in lane order: bit 0 of each lane.
__attribute__((target("avx2"))) inline __m256i bitsAt(const int* words, const std::uint8_t* bytes) {
  const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(GramTable::kMultiplier));
  const __m256i bitInWord = _mm256_set1_epi32(31);
  const __m256i hashes =
      _mm256_srli_epi32(_mm256_mullo_epi32(samplesAt(bytes), multiplier), 32 - GramTable::kHashBits);
  const __m256i tableWords = _mm256_i32gather_epi32(words, _mm256_srli_epi32(hashes, 5), 4);
  return _mm256_srlv_epi32(tableWords, _mm256_and_si256(hashes, bitInWord));
}

// A bit per lane of `bits`: set where the lane's bit 0 is.
__attribute__((target("avx2"))) inline unsigned lanesSet(__m256i bits) {
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(bits, 31))));
}

// Appends the position of each sample of the step at `position` whose lane
// is set in `lanes`, in sample order.
inline std::size_t keepSamples(std::size_t* out, std::size_t hits, std::size_t position, unsigned lanes) {
  for (std::size_t sample = 0; sample < kStepSamples; ++sample) {
    out[hits] = position + sample * GramTable::kStride;
    hits += lanes >> kLaneOfSample[sample] & 1;
  }
  return hits;
}

__attribute__((target("avx2"))) std::size_t findHits(const GramTable& table, const std::uint8_t* bytes,
                                                     std::size_t size, std::size_t from, std::size_t samples,
                                                     std::size_t* out) {
  constexpr std::size_t kStepBytes = kStepSamples * GramTable::kStride;
  const auto* words = reinterpret_cast<const int*>(table.words.data());
  const bool prefetch = canPrefetchBeyond(size, from, samples * GramTable::kStride);
  std::size_t hits = 0;
  std::size_t sample = 0;
  // Two steps at a time: hits are rare, so one well-predicted branch on
  // both costs less than one per step.
  for (; sample + 2 * kStepSamples <= samples; sample += 2 * kStepSamples) {
    const std::size_t position = from + sample * GramTable::kStride;
    if (prefetch) {
      for (std::size_t line = 0; line < 2 * kStepBytes; line += 64) prefetchAhead(bytes, position + line);
    }
    const __m256i first = bitsAt(words, bytes + position);
    const __m256i second = bitsAt(words, bytes + position + kStepBytes);
    if (lanesSet(_mm256_or_si256(first, second)) != 0) [[unlikely]] {
      hits = keepSamples(out, hits, position, lanesSet(first));
      hits = keepSamples(out, hits, position + kStepBytes, lanesSet(second));
    }
  }
  if (sample + kStepSamples <= samples) {
    const std::size_t position = from + sample * GramTable::kStride;
    hits = keepSamples(out, hits, position, lanesSet(bitsAt(words, bytes + position)));
    sample += kStepSamples;
  }
  return hits + sampleHitsOneByOne(table, bytes, from + sample * GramTable::kStride, samples - sample, out + hits);
}

// A bit per lane, in lane order: set where both bits of the sample's
// WideGramTable word are.
__attribute__((target("avx2"))) inline unsigned widePassingAt(const int* words, __m128i wordShift,
                                                              const std::uint8_t* bytes) {
  const __m256i grams = samplesAt(bytes);
  const __m256i index = _mm256_srl_epi32(
      _mm256_mullo_epi32(grams, _mm256_set1_epi32(static_cast<int>(WideGramTable::kWordMultiplier))), wordShift);
  const __m256i hashed = _mm256_mullo_epi32(grams, _mm256_set1_epi32(static_cast<int>(WideGramTable::kBitMultiplier)));
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i bits = _mm256_or_si256(
      _mm256_sllv_epi32(one, _mm256_srli_epi32(hashed, 27)),
      _mm256_sllv_epi32(one, _mm256_and_si256(_mm256_srli_epi32(hashed, 22), _mm256_set1_epi32(31))));
  const __m256i tableWords = _mm256_i32gather_epi32(words, index, 4);
  const __m256i missing = _mm256_andnot_si256(tableWords, bits);
  return static_cast<unsigned>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(missing, _mm256_setzero_si256()))));
}

__attribute__((target("avx2"))) std::size_t findWideHits(const WideGramTable& table, const std::uint8_t* bytes,
                                                         std::size_t size, std::size_t from, std::size_t samples,
                                                         std::size_t* out) {
  constexpr std::size_t kStepBytes = kStepSamples * WideGramTable::kStride;
  const auto* words = reinterpret_cast<const int*>(table.words.data());
  const __m128i wordShift = _mm_cvtsi32_si128(static_cast<int>(table.wordShift));
  const bool prefetch = canPrefetchBeyond(size, from, samples * WideGramTable::kStride);
  std::size_t hits = 0;
  std::size_t sample = 0;
  for (; sample + 2 * kStepSamples <= samples; sample += 2 * kStepSamples) {
    const std::size_t position = from + sample * WideGramTable::kStride;
    if (prefetch) {
      for (std::size_t line = 0; line < 2 * kStepBytes; line += 64) prefetchAhead(bytes, position + line);
    }
    const unsigned first = widePassingAt(words, wordShift, bytes + position);
    const unsigned second = widePassingAt(words, wordShift, bytes + position + kStepBytes);
    if ((first | second) != 0) [[unlikely]] {
      hits = keepSamples(out, hits, position, first);
      hits = keepSamples(out, hits, position + kStepBytes, second);
    }
  }
  if (sample + kStepSamples <= samples) {
    const std::size_t position = from + sample * WideGramTable::kStride;
    hits = keepSamples(out, hits, position, widePassingAt(words, wordShift, bytes + position));
    sample += kStepSamples;
  }
  return hits + wideSampleHitsOneByOne(table, bytes, from + sample * WideGramTable::kStride, samples - sample,
                                       out + hits);
}

}  // namespace

std::size_t wideSampleHitsAvx2(const WideGramTable& table, const std::uint8_t* bytes, std::size_t size,
                               std::size_t from, std::size_t samples, std::size_t* out) {
  return findWideHits(table, bytes, size, from, samples, out);
}

std::size_t sampleHitsAvx2(const GramTable& table, const std::uint8_t* bytes, std::size_t size, std::size_t from,
                           std::size_t samples, std::size_t* out) {
  return findHits(table, bytes, size, from, samples, out);
}

}  // namespace vellum::detail

#endif
