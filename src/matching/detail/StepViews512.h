// SPDX-License-Identifier: MIT
// What the AVX-512 prefilter kernels share: the 64 bytes of one step seen
// at each fingerprint offset, for their table lookups.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include "matching/detail/Prefilter.h"

namespace vellum::detail {

static_assert(BucketMasks::kFingerprint == 4, "the AVX-512 kernels combine their lookups for four fingerprint bytes");

inline constexpr int kAndOfThree = 0x80;  // vpternlog truth table of a & b & c

// at[k] holds, in lane p, the byte at position p + k of the step.
struct StepViews {
  __m512i at[BucketMasks::kFingerprint];
};

// The views of the step at `bytes`, which must lie on a cache-line
// boundary. The bytes at offsets 1 to 3 are shifted in from one aligned
// load and the next line's first three bytes rather than loaded again:
// unaligned 64-byte loads straddle two lines each time, and halve the
// speed once the data comes from L3 or memory rather than L2.
__attribute__((target("avx512bw"))) inline StepViews stepViews(const std::uint8_t* bytes) {
  constexpr __mmask64 kFingerprintTail = (1u << (BucketMasks::kFingerprint - 1)) - 1;
  // The zero-masking form with every lane selected: the plain one trips
  // GCC 12's uninitialised-value warning in its own header.
  constexpr __mmask16 kAllLanes = 0xFFFF;
  const __m512i data = _mm512_loadu_si512(bytes);
  const __m512i after = _mm512_maskz_loadu_epi8(kFingerprintTail, bytes + kStepPositions);
  // Each 16-byte lane followed by the next one, so that the in-lane
  // alignr below can shift bytes across lanes.
  const __m512i nextLanes = _mm512_maskz_alignr_epi32(kAllLanes, after, data, 4);
  return {{data, _mm512_alignr_epi8(nextLanes, data, 1), _mm512_alignr_epi8(nextLanes, data, 2),
           _mm512_alignr_epi8(nextLanes, data, 3)}};
}

}  // namespace vellum::detail

#endif
