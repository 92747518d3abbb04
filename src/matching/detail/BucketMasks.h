// SPDX-License-Identifier: MIT
// The tables of the AVX-512 prefilter that runs in front of the two-byte
// prefix table for small catalogues. Its bucket assignment takes time
// cubic in the number of patterns, and eight buckets cannot keep thousands
// of patterns apart: large catalogues use the WideGramTable instead.
//
// The patterns are split into eight buckets, one bit each. For each of the
// first kFingerprint bytes of a pattern, one 16-entry table indexed by the
// byte's low nibble and one indexed by its high nibble hold the bits of the
// buckets that have a pattern with that nibble there. A position can start
// a pattern only if some bucket's bit survives the AND of all 2 *
// kFingerprint lookups of the bytes from there on; a vector byte shuffle
// does 16 such lookups at once. The filter only narrows: every position it
// lets through is still checked against the prefix table and compared in
// full, so it never changes a result.
//
// CPUs with a 128-entry byte permute take the same buckets from one table
// per fingerprint byte, indexed by the byte's low seven bits: one lookup
// in place of two, and far sharper, since a byte passes only if it equals
// a pattern byte up to its top bit rather than sharing a nibble with one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "matching/Bytes.h"

namespace vellum::detail {

struct BucketMasks {
  // Bytes of each pattern that the filter looks at. Four keeps the rate of
  // false candidates in base64 text near one per thousand positions; each
  // further byte costs a load and two shuffles per vector.
  static constexpr std::size_t kFingerprint = 4;
  static constexpr std::size_t kBuckets = 8;

  using Table = std::array<std::uint8_t, 16>;
  using ByteTable = std::array<std::uint8_t, 128>;

  std::array<Table, kFingerprint> low{};   // by low nibble of fingerprint byte k
  std::array<Table, kFingerprint> high{};  // by high nibble of fingerprint byte k
  std::array<ByteTable, kFingerprint> byLowSeven{};  // by fingerprint byte k & 0x7F

  // False when some pattern is shorter than kFingerprint, in which case
  // the filter cannot be built and the search must not use it.
  bool usable = false;

  // Sorts `patterns` into buckets so that few non-pattern bytes pass, and
  // fills the tables. Deterministic for a given pattern list.
  [[nodiscard]] static BucketMasks build(std::span<const ByteView> patterns);
};

}  // namespace vellum::detail
