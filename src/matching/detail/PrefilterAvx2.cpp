// The AVX2 prefilter kernel: 32 positions per vector, two per step.
// Compiled for any x86-64; only the functions with the target attribute
// use AVX2, and the matcher calls them only when the CPU has it.
#include "matching/detail/Prefilter.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace vellum::detail {
namespace {

struct Tables {
  __m256i low[BucketMasks::kFingerprint];
  __m256i high[BucketMasks::kFingerprint];
};

__attribute__((target("avx2"))) inline __m256i broadcast(const BucketMasks::Table& table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// A bit per position of the 32 at `bytes`: set where some bucket survives
// all the lookups, that is where a pattern may start.
__attribute__((target("avx2"))) inline std::uint32_t candidatesAt(const Tables& tables, const std::uint8_t* bytes) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i buckets = _mm256_set1_epi8(-1);
  for (std::size_t offset = 0; offset < BucketMasks::kFingerprint; ++offset) {
    const __m256i data = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + offset));
    const __m256i low = _mm256_shuffle_epi8(tables.low[offset], _mm256_and_si256(data, nibble));
    const __m256i high =
        _mm256_shuffle_epi8(tables.high[offset], _mm256_and_si256(_mm256_srli_epi16(data, 4), nibble));
    buckets = _mm256_and_si256(buckets, _mm256_and_si256(low, high));
  }
  const __m256i none = _mm256_cmpeq_epi8(buckets, _mm256_setzero_si256());
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
}

__attribute__((target("avx2"))) std::size_t findCandidates(const BucketMasks& masks, const std::uint8_t* bytes,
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
    const std::uint64_t bits = candidatesAt(tables, bytes + position) |
                               static_cast<std::uint64_t>(candidatesAt(tables, bytes + position + 32)) << 32;
    words = keepStep(out, words, position, bits);
  }
  return words;
}

}  // namespace

std::size_t prefilterAvx2(const BucketMasks& masks, const std::uint8_t* bytes, std::size_t size, std::size_t from,
                          std::size_t steps, CandidateWord* out) {
  return findCandidates(masks, bytes, size, from, steps, out);
}

}  // namespace vellum::detail

#endif
