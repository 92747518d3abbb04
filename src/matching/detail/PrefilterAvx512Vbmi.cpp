// SPDX-License-Identifier: MIT
// The AVX-512 VBMI prefilter kernel: 64 positions per vector and step, one
// two-table byte permute per fingerprint byte. Compiled for any x86-64;
// only the functions with the target attribute use VBMI, and the matcher
// calls them only when the CPU has it.
#include "matching/detail/Prefilter.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "matching/detail/StepViews512.h"

namespace vellum::detail {
namespace {

// The 128 entries of each byte table as two 64-byte halves: the permute
// takes entries 0-63 from `low` and 64-127 from `high` by bit 6 of the
// index, and ignores bit 7.
struct Tables {
  __m512i low[BucketMasks::kFingerprint];
  __m512i high[BucketMasks::kFingerprint];
};

#define VELLUM_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

VELLUM_VBMI inline __m512i lookup(const Tables& tables, __m512i data, std::size_t offset) {
  return _mm512_permutex2var_epi8(tables.low[offset], data, tables.high[offset]);
}

// A bit per position of the 64 at `bytes`: set where some bucket survives
// all four lookups.
VELLUM_VBMI inline std::uint64_t candidatesAt(const Tables& tables, const std::uint8_t* bytes) {
  const StepViews views = stepViews(bytes);
  const __m512i first = lookup(tables, views.at[0], 0);
  const __m512i second = lookup(tables, views.at[1], 1);
  const __m512i third = lookup(tables, views.at[2], 2);
  const __m512i fourth = lookup(tables, views.at[3], 3);
  return _mm512_test_epi8_mask(_mm512_ternarylogic_epi64(first, second, third, kAndOfThree), fourth);
}

VELLUM_VBMI std::size_t findCandidates(const BucketMasks& masks, const std::uint8_t* bytes, std::size_t size,
                                       std::size_t from, std::size_t steps, CandidateWord* out) {
  Tables tables;
  for (std::size_t offset = 0; offset < BucketMasks::kFingerprint; ++offset) {
    tables.low[offset] = _mm512_loadu_si512(masks.byLowSeven[offset].data());
    tables.high[offset] = _mm512_loadu_si512(masks.byLowSeven[offset].data() + 64);
  }
  const bool prefetch = canPrefetch(size, from, steps);
  std::size_t words = 0;
  std::size_t step = 0;
  // Two steps at a time: candidates are rare, so one well-predicted branch
  // on both words costs less than storing each.
  for (; step + 2 <= steps; step += 2) {
    const std::size_t position = from + step * kStepPositions;
    if (prefetch) {
      prefetchAhead(bytes, position);
      prefetchAhead(bytes, position + kStepPositions);
    }
    const std::uint64_t first = candidatesAt(tables, bytes + position);
    const std::uint64_t second = candidatesAt(tables, bytes + position + kStepPositions);
    if ((first | second) != 0) [[unlikely]] {
      words = keepStep(out, words, position, first);
      words = keepStep(out, words, position + kStepPositions, second);
    }
  }
  if (step < steps) {
    const std::size_t position = from + step * kStepPositions;
    words = keepStep(out, words, position, candidatesAt(tables, bytes + position));
  }
  return words;
}

#undef VELLUM_VBMI

}  // namespace

std::size_t prefilterAvx512Vbmi(const BucketMasks& masks, const std::uint8_t* bytes, std::size_t size,
                                std::size_t from, std::size_t steps, CandidateWord* out) {
  return findCandidates(masks, bytes, size, from, steps, out);
}

}  // namespace vellum::detail

#endif
