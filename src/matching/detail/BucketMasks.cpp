// SPDX-License-Identifier: MIT
#include "matching/detail/BucketMasks.h"

#include <bit>
#include <string_view>
#include <vector>

namespace vellum::detail {
namespace {

using Bucket = std::vector<std::size_t>;  // pattern indices

// Which low nibbles make a base64 character, per high nibble: the filter's
// weak spot is base64 text, where most bytes share their nibbles with the
// base64 patterns.
constexpr std::array<std::uint16_t, 16> base64LowNibbles() {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::array<std::uint16_t, 16> nibbles{};
  for (const char character : kAlphabet) {
    const auto byte = static_cast<std::uint8_t>(character);
    nibbles[byte >> 4] = static_cast<std::uint16_t>(nibbles[byte >> 4] | 1u << (byte & 0x0F));
  }
  return nibbles;
}

// The expected number of false candidates per position that one bucket
// lets through, summed over two kinds of input: uniformly random bytes and
// uniformly random base64 text. A bucket passes the bytes whose low nibble
// is one of its patterns' low nibbles and whose high nibble is one of their
// high nibbles, independently at each fingerprint byte.
double passRate(const Bucket& bucket, std::span<const ByteView> patterns) {
  if (bucket.empty()) return 0;
  static constexpr auto kBase64Low = base64LowNibbles();
  double random = 1;
  double base64 = 1;
  for (std::size_t offset = 0; offset < BucketMasks::kFingerprint; ++offset) {
    std::uint16_t lows = 0;
    std::uint16_t highs = 0;
    for (const std::size_t index : bucket) {
      const std::uint8_t byte = patterns[index][offset];
      lows = static_cast<std::uint16_t>(lows | 1u << (byte & 0x0F));
      highs = static_cast<std::uint16_t>(highs | 1u << (byte >> 4));
    }
    int base64Passed = 0;
    for (std::size_t high = 0; high < 16; ++high) {
      if (highs >> high & 1u) base64Passed += std::popcount(static_cast<std::uint16_t>(kBase64Low[high] & lows));
    }
    random *= std::popcount(lows) * std::popcount(highs) / 256.0;
    base64 *= base64Passed / 64.0;
  }
  return random + base64;
}

// Local search from a round-robin start: move single patterns and swap
// pairs between buckets while that lowers the total pass rate. Patterns
// that share nibbles end up together, which keeps each bucket's
// nibble-product small.
std::array<Bucket, BucketMasks::kBuckets> assignBuckets(std::span<const ByteView> patterns) {
  std::array<Bucket, BucketMasks::kBuckets> buckets;
  for (std::size_t index = 0; index < patterns.size(); ++index) buckets[index % buckets.size()].push_back(index);
  std::array<double, BucketMasks::kBuckets> rates{};
  for (std::size_t bucket = 0; bucket < buckets.size(); ++bucket) rates[bucket] = passRate(buckets[bucket], patterns);

  // Replaces buckets a and b by `newA` and `newB` if that lowers their sum.
  const auto tryChange = [&](std::size_t a, std::size_t b, Bucket newA, Bucket newB) {
    const double rateA = passRate(newA, patterns);
    const double rateB = passRate(newB, patterns);
    constexpr double kMinimumGain = 1e-12;  // ignores rounding noise, so the search ends
    if (rateA + rateB >= rates[a] + rates[b] - kMinimumGain) return false;
    buckets[a] = std::move(newA);
    buckets[b] = std::move(newB);
    rates[a] = rateA;
    rates[b] = rateB;
    return true;
  };

  for (bool improved = true; improved;) {
    improved = false;
    for (std::size_t from = 0; from < buckets.size(); ++from) {
      for (std::size_t to = 0; to < buckets.size(); ++to) {
        if (from == to) continue;
        for (std::size_t slot = 0; slot < buckets[from].size(); ++slot) {
          Bucket newFrom = buckets[from];
          Bucket newTo = buckets[to];
          newTo.push_back(newFrom[slot]);
          newFrom.erase(newFrom.begin() + static_cast<std::ptrdiff_t>(slot));
          if (tryChange(from, to, std::move(newFrom), std::move(newTo))) {
            improved = true;
            break;
          }
        }
        for (std::size_t slotA = 0; slotA < buckets[from].size(); ++slotA) {
          for (std::size_t slotB = 0; slotB < buckets[to].size(); ++slotB) {
            Bucket newFrom = buckets[from];
            Bucket newTo = buckets[to];
            std::swap(newFrom[slotA], newTo[slotB]);
            improved |= tryChange(from, to, std::move(newFrom), std::move(newTo));
          }
        }
      }
    }
  }
  return buckets;
}

}  // namespace

BucketMasks BucketMasks::build(std::span<const ByteView> patterns) {
  BucketMasks masks;
  for (const ByteView pattern : patterns) {
    if (pattern.size() < kFingerprint) return masks;
  }
  const auto buckets = assignBuckets(patterns);
  for (std::size_t bucket = 0; bucket < buckets.size(); ++bucket) {
    const auto bit = static_cast<std::uint8_t>(1u << bucket);
    for (const std::size_t index : buckets[bucket]) {
      for (std::size_t offset = 0; offset < kFingerprint; ++offset) {
        const std::uint8_t byte = patterns[index][offset];
        masks.low[offset][byte & 0x0F] |= bit;
        masks.high[offset][byte >> 4] |= bit;
        masks.byLowSeven[offset][byte & 0x7F] |= bit;
      }
    }
  }
  masks.usable = true;
  return masks;
}

}  // namespace vellum::detail
