// SPDX-License-Identifier: MIT
// The large catalogues' sampled table: every window of every pattern must
// pass and name its offset (or the sampled paths would miss findings),
// patterns too short to hold a whole sample must make it unusable, the
// table must stay within the second-level cache, and samples of ordinary
// input must rarely pass.
#include "matching/detail/WideGramTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matching/Base64.h"
#include "support/ByteBuilders.h"
#include "support/SyntheticTargets.h"

namespace vellum {
namespace {

using detail::GramTable;
using detail::WideGramTable;

std::vector<ByteView> patternsOf(const Matcher& matcher) {
  std::vector<ByteView> views;
  for (const auto& pattern : matcher.patterns()) views.emplace_back(pattern.bytes);
  return views;
}

std::size_t countPassing(const WideGramTable& table, const Bytes& bytes) {
  std::size_t passed = 0;
  for (std::size_t position = 0; position + WideGramTable::kGram <= bytes.size(); position += WideGramTable::kStride) {
    passed += table.mayHold(GramTable::gramAt(bytes.data() + position)) ? 1 : 0;
  }
  return passed;
}

void expectEveryWindowPasses(const WideGramTable& table, std::span<const ByteView> patterns) {
  for (std::size_t index = 0; index < patterns.size(); ++index) {
    for (std::size_t offset = 0; offset < WideGramTable::kStride; ++offset) {
      const std::uint8_t* window = patterns[index].data() + offset;
      ASSERT_TRUE(table.mayHold(GramTable::gramAt(window))) << "pattern " << index << " offset " << offset;
      ASSERT_TRUE(table.offsetsAt(window) >> offset & 1u) << "pattern " << index << " offset " << offset;
    }
  }
}

TEST(WideGramTable, EveryWindowOfEveryPatternPassesAndNamesItsOffset) {
  // From a handful of patterns, where the table is smallest, to far more
  // windows than the largest table has words.
  for (const std::size_t targets : {std::size_t{1}, std::size_t{16}, std::size_t{150}, std::size_t{2000}}) {
    const Matcher matcher(targets < 16 ? testing::randomTargets(targets, 3) : testing::collidingTargets(targets, 3));
    const auto patterns = patternsOf(matcher);
    const WideGramTable table = WideGramTable::build(patterns);
    ASSERT_TRUE(table.usable);
    EXPECT_LE(table.words.size(), std::size_t{1} << WideGramTable::kMaxWordBits);
    EXPECT_EQ(table.offsets.size(), table.words.size());
    expectEveryWindowPasses(table, patterns);
  }
}

TEST(WideGramTable, APatternTooShortToHoldAWholeSampleMakesItUnusable) {
  const Bytes tooShort(WideGramTable::kStride + WideGramTable::kGram - 2, 0x41);
  const Bytes longEnough(WideGramTable::kStride + WideGramTable::kGram - 1, 0x42);
  EXPECT_FALSE(WideGramTable::build(std::vector<ByteView>{longEnough, tooShort}).usable);
  EXPECT_TRUE(WideGramTable::build(std::vector<ByteView>{longEnough}).usable);
}

TEST(WideGramTable, SamplesOfRandomBytesAndBase64TextRarelyPassWith150Targets) {
  // 24,000 windows: one bit each in a table this size would pass one
  // sample in three; two bits per word pass well under one in a hundred.
  const Matcher matcher(testing::randomTargets(150, 4));
  const WideGramTable table = WideGramTable::build(patternsOf(matcher));
  const Bytes random = testing::randomBytes(1 << 22, 93);
  const std::string text = encodeBase64(testing::randomBytes(3 << 20, 94));
  const Bytes base64(text.begin(), text.end());
  const std::size_t samples = (1 << 22) / WideGramTable::kStride;
  EXPECT_LT(countPassing(table, random), samples / 100);
  EXPECT_LT(countPassing(table, base64), samples / 100);
}

}  // namespace
}  // namespace vellum
