// SPDX-License-Identifier: MIT
// The prefilter tables, both the nibble pairs and the seven-bit byte
// tables: they must let every pattern through (or a vector path would miss
// findings), refuse to be built for patterns too short to fingerprint, and
// reject almost every position of random input.
#include "matching/detail/BucketMasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matching/Base64.h"
#include "support/ByteBuilders.h"

namespace vellum {
namespace {

using detail::BucketMasks;

// The nibble filter's verdict at `bytes`, one lookup at a time, as a
// vector lane computes it.
bool passesNibbles(const BucketMasks& masks, const std::uint8_t* bytes) {
  std::uint8_t buckets = 0xFF;
  for (std::size_t offset = 0; offset < BucketMasks::kFingerprint; ++offset) {
    buckets &= masks.low[offset][bytes[offset] & 0x0F];
    buckets &= masks.high[offset][bytes[offset] >> 4];
  }
  return buckets != 0;
}

// The same for the byte tables, which see each byte without its top bit.
bool passesLowSeven(const BucketMasks& masks, const std::uint8_t* bytes) {
  std::uint8_t buckets = 0xFF;
  for (std::size_t offset = 0; offset < BucketMasks::kFingerprint; ++offset) {
    buckets &= masks.byLowSeven[offset][bytes[offset] & 0x7F];
  }
  return buckets != 0;
}

// Both filters, so that every property below is checked for each.
bool passes(const BucketMasks& masks, const std::uint8_t* bytes) {
  const bool nibbles = passesNibbles(masks, bytes);
  const bool lowSeven = passesLowSeven(masks, bytes);
  EXPECT_FALSE(lowSeven && !nibbles) << "the byte tables are never looser than the nibble tables";
  return nibbles && lowSeven;
}

// Positions of `bytes` that `filter` lets through.
template <typename Filter>
std::size_t countPassing(const BucketMasks& masks, const Bytes& bytes, Filter filter) {
  std::size_t passed = 0;
  for (std::size_t position = 0; position + BucketMasks::kFingerprint <= bytes.size(); ++position) {
    passed += filter(masks, bytes.data() + position) ? 1 : 0;
  }
  return passed;
}

std::vector<ByteView> builtInPatterns() {
  std::vector<ByteView> views;
  for (const auto& pattern : testing::builtInMatcher().patterns()) views.emplace_back(pattern.bytes);
  return views;
}

TEST(BucketMasks, EveryPatternPasses) {
  const auto patterns = builtInPatterns();
  const BucketMasks masks = BucketMasks::build(patterns);
  ASSERT_TRUE(masks.usable);
  for (std::size_t index = 0; index < patterns.size(); ++index) {
    EXPECT_TRUE(passes(masks, patterns[index].data())) << "pattern " << index;
  }
}

TEST(BucketMasks, ArbitraryPatternSetsPassToo) {
  // More patterns than buckets, with random bytes, so that the bucket
  // search has to put unrelated patterns together.
  std::vector<Bytes> owned;
  for (std::uint32_t seed = 1; seed <= 50; ++seed) owned.push_back(testing::randomBytes(4 + seed % 7, seed));
  const std::vector<ByteView> patterns(owned.begin(), owned.end());
  const BucketMasks masks = BucketMasks::build(patterns);
  ASSERT_TRUE(masks.usable);
  for (const ByteView pattern : patterns) EXPECT_TRUE(passes(masks, pattern.data()));
}

TEST(BucketMasks, PatternShorterThanTheFingerprintMakesThemUnusable) {
  const Bytes shortPattern(BucketMasks::kFingerprint - 1, 0x41);
  const Bytes longPattern(20, 0x42);
  const std::vector<ByteView> patterns = {longPattern, shortPattern};
  EXPECT_FALSE(BucketMasks::build(patterns).usable);
}

TEST(BucketMasks, RandomBytesRarelyPass) {
  // With the built-in patterns well sorted into buckets, about 2 in 100,000
  // random positions pass; a poor sorting lets through ten times as many.
  const BucketMasks masks = BucketMasks::build(builtInPatterns());
  const Bytes random = testing::randomBytes(1 << 20, 77);
  EXPECT_LT(countPassing(masks, random, passesNibbles), random.size() / 10000);
  EXPECT_LT(countPassing(masks, random, passesLowSeven), random.size() / 10000);
}

TEST(BucketMasks, TheByteTablesAreFarSharperOnBase64Text) {
  // Base64 text is where the nibble tables are weakest: most of its bytes
  // share both nibbles with some base64 pattern byte. Exact bytes let
  // through several times fewer positions.
  const BucketMasks masks = BucketMasks::build(builtInPatterns());
  const std::string text = encodeBase64(testing::randomBytes(3 << 18, 78));
  const Bytes base64(text.begin(), text.end());
  const std::size_t nibbles = countPassing(masks, base64, passesNibbles);
  const std::size_t lowSeven = countPassing(masks, base64, passesLowSeven);
  EXPECT_GT(nibbles, 0u);
  EXPECT_LT(lowSeven * 3, nibbles);
}

}  // namespace
}  // namespace vellum
