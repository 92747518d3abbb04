// The AVX-512BW prefilter kernel: 64 positions, one cache line, per vector
// and step. Compiled for any x86-64; only the functions with the target
// attribute use AVX-512, and the matcher calls them only when the CPU has
// it.
#include "matching/detail/Prefilter.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace vellum::detail {
namespace {

static_assert(BucketMasks::kFingerprint == 4, "the lookups below are combined for four fingerprint bytes");

constexpr int kAndOfThree = 0x80;  // vpternlog truth table of a & b & c

struct Tables {
  __m512i low[BucketMasks::kFingerprint];
  __m512i high[BucketMasks::kFingerprint];
};

struct Lookups {
  __m512i low;
  __m512i high;
};

__attribute__((target("avx512bw"))) inline __m512i broadcast(const BucketMasks::Table& table) {
  // The zero-masking form with every lane selected, here and below: the
  // plain one trips GCC 12's uninitialised-value warning in its own header.
  constexpr __mmask16 kAllLanes = 0xFFFF;
  return _mm512_maskz_broadcast_i32x4(kAllLanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

__attribute__((target("avx512bw"))) inline Lookups lookup(const Tables& tables, __m512i data, std::size_t offset) {
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  return {_mm512_shuffle_epi8(tables.low[offset], _mm512_and_si512(data, nibble)),
          _mm512_shuffle_epi8(tables.high[offset], _mm512_and_si512(_mm512_srli_epi16(data, 4), nibble))};
}

// A bit per position of the 64 at `bytes`: set where some bucket survives
// all eight lookups, that is where a pattern may start. The bytes at
// offsets 1 to 3 are shifted in from one line-aligned load and the next
// line's first three bytes rather than loaded again: unaligned 64-byte
// loads straddle two lines each time and starve the loop when streaming
// from memory.
__attribute__((target("avx512bw"))) inline std::uint64_t candidatesAt(const Tables& tables,
                                                                      const std::uint8_t* bytes) {
  constexpr __mmask64 kFingerprintTail = (1u << (BucketMasks::kFingerprint - 1)) - 1;
  constexpr __mmask16 kAllLanes = 0xFFFF;  // see broadcast()
  const __m512i data = _mm512_loadu_si512(bytes);
  const __m512i after = _mm512_maskz_loadu_epi8(kFingerprintTail, bytes + kStepPositions);
  // Each 16-byte lane followed by the next one, so that the in-lane
  // alignr below can shift bytes across lanes.
  const __m512i nextLanes = _mm512_maskz_alignr_epi32(kAllLanes, after, data, 4);
  const Lookups first = lookup(tables, data, 0);
  const Lookups second = lookup(tables, _mm512_alignr_epi8(nextLanes, data, 1), 1);
  const Lookups third = lookup(tables, _mm512_alignr_epi8(nextLanes, data, 2), 2);
  const Lookups fourth = lookup(tables, _mm512_alignr_epi8(nextLanes, data, 3), 3);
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
