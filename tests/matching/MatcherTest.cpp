// SPDX-License-Identifier: MIT
#include "matching/Matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "matching/Base64.h"
#include "support/ByteBuilders.h"
#include "support/SyntheticTargets.h"

namespace vellum {
namespace {

using testing::base64Piece;
using testing::builtInMatcher;
using testing::derFragment;
using testing::filler;
using testing::plant;

// Compares raw bytes as characters with an explicit length, so a zero byte inside the needle does
// not end the search early.
bool contains(std::string_view haystack, ByteView needle) {
  return haystack.find(std::string_view(reinterpret_cast<const char*>(needle.data()), needle.size())) !=
         std::string_view::npos;
}

TEST(PatternTable, BuiltInCatalogueGivesFortyPatterns) {
  const Matcher& matcher = builtInMatcher();
  const auto& patterns = matcher.patterns();
  ASSERT_EQ(patterns.size(), 40u);
  for (std::size_t index = 0; index < patterns.size(); ++index) {
    // Each target owns ten consecutive patterns: its DER fragment first, then nine base64 pieces.
    // Index 39, for example, is target 39 / 10 = 3 and, as 39 % 10 is 9, a 20-byte base64 piece.
    const bool isDer = index % 10 == 0;
    EXPECT_EQ(patterns[index].bytes.size(), isDer ? 48u : 20u) << index;
    EXPECT_EQ(patterns[index].match, (Match{static_cast<std::int64_t>(index / 10),
                                            isDer ? Encoding::der : Encoding::base64}))
        << index;
  }
  // One less than the longest pattern, 48 - 1: a pattern cut by a chunk seam has at most 47 bytes
  // before it, so carrying that many is enough to see it whole.
  EXPECT_EQ(matcher.overlap(), 47);
}

TEST(PatternTable, PrefixesAreDistinctAndIndexed) {
  const Matcher& matcher = builtInMatcher();
  std::size_t keys = 0;
  for (std::uint32_t key = 0; key < 65536; ++key) {
    const auto list = matcher.byPrefix(static_cast<std::uint16_t>(key));
    if (list.empty()) continue;
    ++keys;
    // One entry in each non-empty list, and 40 such lists at the end, means no two built-in
    // patterns open with the same two bytes.
    ASSERT_EQ(list.size(), 1u) << "prefix " << key;
    const Bytes& bytes = matcher.patterns()[static_cast<std::size_t>(list[0])].bytes;
    // The first byte is the high half of the key, so a pattern opening with 0x30 0x82 is listed
    // under 0x3082, which is 48 * 256 + 130 = 12418.
    EXPECT_EQ(bytes[0] * 256 + bytes[1], static_cast<int>(key));
  }
  EXPECT_EQ(keys, 40u);
}

TEST(PatternTable, EveryTwoBytePrefixCanOpenAPattern) {
  // 65,536 targets whose DER patterns open with each two bytes in turn:
  // every prefix has its own list, the last one made included.
  std::vector<Target> targets = testing::randomTargets(65536, 12);
  for (std::size_t index = 0; index < targets.size(); ++index) {
    // Writes the target's index big-endian over the fragment's first two bytes, so target 0x1234
    // opens with 0x12 0x34 and the 65,536 targets use up every key.
    targets[index].publicKey[testing::kFragmentStart] = static_cast<std::uint8_t>(index >> 8);
    targets[index].publicKey[testing::kFragmentStart + 1] = static_cast<std::uint8_t>(index);
  }
  const Matcher matcher(targets);
  std::vector<int> listed(matcher.patterns().size(), 0);
  for (std::uint32_t key = 0; key < 65536; ++key) {
    const auto list = matcher.byPrefix(static_cast<std::uint16_t>(key));
    ASSERT_FALSE(list.empty()) << "prefix " << key;
    // Lists can hold several patterns here, since base64 pieces share prefixes with each other and
    // with DER fragments. Each list must keep table order.
    ASSERT_TRUE(std::is_sorted(list.begin(), list.end())) << "prefix " << key;
    for (const std::int32_t index : list) {
      const Bytes& bytes = matcher.patterns()[static_cast<std::size_t>(index)].bytes;
      ASSERT_EQ(bytes[0] * 256 + bytes[1], static_cast<int>(key));
      ++listed[static_cast<std::size_t>(index)];
    }
  }
  // Every pattern was listed exactly once: none was lost and none filed twice.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), 1), static_cast<std::ptrdiff_t>(listed.size()));
  for (const Matcher::Path path : Matcher::availablePaths()) {
    Bytes buffer = testing::randomBytes(300, 13);
    // The last target's DER pattern opens with 0xFF 0xFF, the highest key, so each path has to
    // handle the very end of the index.
    plant(buffer, 100, matcher.patterns()[65535 * 10].bytes);
    MatchResults results;
    matcher.matchesVia(path, buffer, 0, results);
    EXPECT_EQ(results.find({65535, Encoding::der}), (Location{100, 48})) << Matcher::pathName(path);
  }
}

TEST(PatternTable, NamedPatternsComeFromTheKeys) {
  const auto& patterns = builtInMatcher().patterns();
  const auto& targets = Target::all();
  EXPECT_EQ(patterns[0].bytes, Bytes(targets[0].publicKey.begin() + 16, targets[0].publicKey.begin() + 64));
  EXPECT_EQ(patterns[10].bytes, Bytes(targets[1].publicKey.begin() + 16, targets[1].publicKey.begin() + 64));
  const Bytes& fragment = patterns[30].bytes;
  // Shift 2 skips two bytes of the fragment and encodes the next 45, a multiple of three, giving
  // 60 characters without padding. They split into three pieces of 20, and the last one,
  // characters 40 to 59, is pattern 39.
  const std::string shift2 = encodeBase64(ByteView(fragment).subspan(2, 45));
  EXPECT_EQ(std::string(patterns[39].bytes.begin(), patterns[39].bytes.end()), shift2.substr(40, 20));
  EXPECT_EQ(patterns[39].match, (Match{3, Encoding::base64}));
}

// Base64 encodes bytes in groups of three, so the text of a fragment depends on how many bytes
// precede it, modulo 3. With one byte in front, only the shift that skips two bytes starts on a
// group boundary.
TEST(PatternTable, EveryFragmentPositionIsCoveredByOneShift) {
  for (std::size_t target = 0; target < 4; ++target) {
    const Bytes fragment = derFragment(target);
    for (std::size_t lead = 0; lead < 3; ++lead) {
      Bytes buffer = filler(lead + fragment.size() + 5, 0x41);
      plant(buffer, lead, fragment);
      const std::string text = encodeBase64(buffer);
      int shiftsFound = 0;
      for (std::size_t shift = 0; shift < 3; ++shift) {
        bool all = true;
        for (std::size_t piece = 0; piece < 3; ++piece) all &= contains(text, base64Piece(target, shift * 3 + piece));
        shiftsFound += all ? 1 : 0;
      }
      EXPECT_EQ(shiftsFound, 1) << "target " << target << " lead " << lead;
    }
  }
}

// The same property on the real certificates, where the fragment's position inside the DER, modulo
// 3, decides which shift appears.
TEST(PatternTable, EachCertificatesBase64HoldsExactlyOneShift) {
  for (std::size_t target = 0; target < 4; ++target) {
    const std::string text = encodeBase64(Target::all()[target].certificate);
    int shiftsFound = 0;
    for (std::size_t shift = 0; shift < 3; ++shift) {
      bool all = true;
      for (std::size_t piece = 0; piece < 3; ++piece) all &= contains(text, base64Piece(target, shift * 3 + piece));
      shiftsFound += all ? 1 : 0;
    }
    EXPECT_EQ(shiftsFound, 1) << target;
  }
}

TEST(PatternTable, LineBreaksOfPemCutTheFirstPieceOfTheEccRoot) {
  const std::string pem = testing::pemOf(3);
  const std::string flat = encodeBase64(Target::all()[3].certificate);
  for (std::size_t shift = 0; shift < 3; ++shift) {
    // Only the shift present in the unbroken text matters. A line break splits its first piece,
    // but the other two survive, and since all pieces of a target report the same match, the
    // target can still be found.
    if (!contains(flat, base64Piece(3, shift * 3))) continue;
    EXPECT_FALSE(contains(pem, base64Piece(3, shift * 3)));
    EXPECT_TRUE(contains(pem, base64Piece(3, shift * 3 + 1)));
    EXPECT_TRUE(contains(pem, base64Piece(3, shift * 3 + 2)));
  }
}

TEST(EncodingOrder, Base64SortsBeforeDer) {
  std::vector<Encoding> encodings = {Encoding::der, Encoding::base64};
  std::sort(encodings.begin(), encodings.end());
  EXPECT_EQ(encodings, (std::vector<Encoding>{Encoding::base64, Encoding::der}));
  // The order follows the raw names, "Base64" before "DER", and the lookups below are
  // case-sensitive.
  EXPECT_LT(rawValue(Encoding::base64), rawValue(Encoding::der));
  EXPECT_EQ(encodingFromRaw("DER"), Encoding::der);
  EXPECT_EQ(encodingFromRaw("Base64"), Encoding::base64);
  EXPECT_EQ(encodingFromRaw("der"), std::nullopt);
}

// --- Buffer matching ------------------------------------------------------

class BufferMatching : public ::testing::Test {
 protected:
  // Adds to the fixture's results, so several searches in one test accumulate; the returned value
  // is a copy.
  MatchResults search(ByteView region, std::int64_t at = 0) {
    builtInMatcher().matches(region, at, results);
    return results;
  }
  MatchResults results;
};

TEST_F(BufferMatching, AbsentEmptyAndOneByteRegionsChangeNothing) {
  const Bytes one = {0x30};
  search(ByteView());
  // An empty region with a non-null pointer, unlike the default view above. The single byte after
  // it is shorter than the two-byte prefix.
  search(ByteView(one.data(), 0));
  search(one);
  EXPECT_TRUE(results.empty());
}

TEST_F(BufferMatching, ExactPatternIsFoundAtTheRegionStart) {
  search(derFragment(0), 500);
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(results.find({0, Encoding::der}), (Location{500, 48}));
}

TEST_F(BufferMatching, FirstOccurrenceWinsWithinOneCall) {
  Bytes buffer = filler(400);
  plant(buffer, 50, base64Piece(1, 4));
  plant(buffer, 200, base64Piece(1, 4));
  // Pieces 4 and 7 share one match, so the lowest offset wins even though piece 7 comes later in
  // the pattern table.
  plant(buffer, 30, base64Piece(1, 7));  // another piece of the same target, earlier
  search(buffer);
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(results.find({1, Encoding::base64}), (Location{30, 20}));
}

TEST_F(BufferMatching, DerAndBase64OfOneTargetAreTwoEntries) {
  Bytes buffer = filler(300);
  plant(buffer, 10, derFragment(2));
  plant(buffer, 100, base64Piece(2, 0));
  search(buffer);
  EXPECT_EQ(results.size(), 2u);
  EXPECT_EQ(results.find({2, Encoding::der}), (Location{10, 48}));
  EXPECT_EQ(results.find({2, Encoding::base64}), (Location{100, 20}));
}

TEST_F(BufferMatching, EarlierCallsAreNeverOverwritten) {
  // Stands in for a match recorded by a previous chunk; the search then meets the same pattern at
  // 1000 and must leave this entry alone.
  results.insert({0, Encoding::der}, {7, 48});
  search(derFragment(0), 1000);
  EXPECT_EQ(results.find({0, Encoding::der}), (Location{7, 48}));
}

TEST_F(BufferMatching, PatternEndingOnTheLastByteIsFoundOneByteShortIsNot) {
  Bytes buffer = filler(100);
  // 52 + 48 = 100, so the fragment's last byte is the buffer's last byte.
  plant(buffer, 52, derFragment(3));
  search(buffer);
  EXPECT_EQ(results.find({3, Encoding::der}), (Location{52, 48}));

  // Needs its own results, because the fixture's already hold this match from the full search.
  MatchResults shortResults;
  builtInMatcher().matches(ByteView(buffer).first(99), 0, shortResults);
  EXPECT_TRUE(shortResults.empty());
}

TEST_F(BufferMatching, AtShiftsOffsets) {
  Bytes buffer = filler(80);
  plant(buffer, 10, base64Piece(0, 8));
  search(buffer, 100);
  EXPECT_EQ(results.find({0, Encoding::base64}), (Location{110, 20}));
}

// The other tests count entries on filler backgrounds, which works only if filler itself matches
// nothing.
TEST_F(BufferMatching, FillerAndRandomBytesHoldNoPattern) {
  search(filler(4096));
  search(testing::randomBytes(1 << 20));
  EXPECT_TRUE(results.empty());
}

}  // namespace
}  // namespace vellum
