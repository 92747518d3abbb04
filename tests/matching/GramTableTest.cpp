// SPDX-License-Identifier: MIT
// The sampled prefilter's table: every window of every pattern must pass
// and name its offset (or the sampled paths would miss findings), patterns
// too short to hold a whole sample must make it unusable, and samples of
// ordinary input must rarely pass.
#include "matching/detail/GramTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matching/Base64.h"
#include "support/ByteBuilders.h"

namespace vellum {
namespace {

using detail::GramTable;

std::vector<ByteView> builtInPatterns() {
  std::vector<ByteView> views;
  for (const auto& pattern : testing::builtInMatcher().patterns()) views.emplace_back(pattern.bytes);
  return views;
}

// Samples of `bytes`, every kStride bytes, whose bit is set.
std::size_t countPassing(const GramTable& table, const Bytes& bytes) {
  std::size_t passed = 0;
  for (std::size_t position = 0; position + GramTable::kGram <= bytes.size(); position += GramTable::kStride) {
    passed += table.mayHold(GramTable::hash(GramTable::gramAt(bytes.data() + position))) ? 1 : 0;
  }
  return passed;
}

void expectEveryWindowPasses(const GramTable& table, std::span<const ByteView> patterns) {
  for (std::size_t index = 0; index < patterns.size(); ++index) {
    for (std::size_t offset = 0; offset < GramTable::kStride; ++offset) {
      const std::uint8_t* window = patterns[index].data() + offset;
      EXPECT_TRUE(table.mayHold(GramTable::hash(GramTable::gramAt(window)))) << "pattern " << index << " offset " << offset;
      EXPECT_TRUE(table.offsetsAt(window) >> offset & 1u) << "pattern " << index << " offset " << offset;
    }
  }
}

TEST(GramTable, EveryWindowOfEveryPatternPassesAndNamesItsOffset) {
  const auto patterns = builtInPatterns();
  const GramTable table = GramTable::build(patterns);
  ASSERT_TRUE(table.usable);
  expectEveryWindowPasses(table, patterns);
}

TEST(GramTable, ArbitraryPatternSetsPassToo) {
  // Many random patterns of the shortest usable length and longer, so that
  // windows collide in the table.
  std::vector<Bytes> owned;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    owned.push_back(testing::randomBytes(GramTable::kStride + GramTable::kGram - 1 + seed % 5, seed));
  }
  const std::vector<ByteView> patterns(owned.begin(), owned.end());
  const GramTable table = GramTable::build(patterns);
  ASSERT_TRUE(table.usable);
  expectEveryWindowPasses(table, patterns);
}

TEST(GramTable, APatternTooShortToHoldAWholeSampleMakesItUnusable) {
  // With kStride + kGram - 2 bytes an occurrence can fall between samples.
  const Bytes tooShort(GramTable::kStride + GramTable::kGram - 2, 0x41);
  const Bytes longEnough(GramTable::kStride + GramTable::kGram - 1, 0x42);
  EXPECT_FALSE(GramTable::build(std::vector<ByteView>{longEnough, tooShort}).usable);
  EXPECT_TRUE(GramTable::build(std::vector<ByteView>{longEnough}).usable);
}

TEST(GramTable, SamplesOfRandomBytesAndBase64TextRarelyPass) {
  // 640 windows in 2^17 bits: about one sample in 200 passes, whatever the
  // input looks like; a weak hash lets base64 text through far more often.
  const GramTable table = GramTable::build(builtInPatterns());
  const Bytes random = testing::randomBytes(1 << 22, 91);
  const std::string text = encodeBase64(testing::randomBytes(3 << 20, 92));
  const Bytes base64(text.begin(), text.end());
  const std::size_t samples = (1 << 22) / GramTable::kStride;
  EXPECT_LT(countPassing(table, random), samples / 100);
  EXPECT_LT(countPassing(table, base64), samples / 100);
}

}  // namespace
}  // namespace vellum
