// The prefilter tables: they must let every pattern through (or a vector
// path would miss findings), refuse to be built for patterns too short to
// fingerprint, and reject almost every position of random input.
#include "matching/detail/BucketMasks.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/ByteBuilders.h"

namespace vellum {
namespace {

using detail::BucketMasks;

// The filter's verdict at `bytes`, one lookup at a time, as a vector lane
// computes it.
bool passes(const BucketMasks& masks, const std::uint8_t* bytes) {
  std::uint8_t buckets = 0xFF;
  for (std::size_t offset = 0; offset < BucketMasks::kFingerprint; ++offset) {
    buckets &= masks.low[offset][bytes[offset] & 0x0F];
    buckets &= masks.high[offset][bytes[offset] >> 4];
  }
  return buckets != 0;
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
  std::size_t passed = 0;
  for (std::size_t position = 0; position + BucketMasks::kFingerprint <= random.size(); ++position) {
    passed += passes(masks, random.data() + position) ? 1 : 0;
  }
  EXPECT_LT(passed, random.size() / 10000);
}

}  // namespace
}  // namespace vellum
