// SPDX-License-Identifier: MIT
// Every vector search path against the scalar reference loop: on random and
// base64 buffers with patterns planted at every alignment, next to decoys
// that share only a pattern's first bytes, cut by the region's end, in
// regions of every small length, and across the seams of a chunked read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "matching/Base64.h"
#include "matching/Matcher.h"
#include "matching/detail/ForcedPath.h"
#include "support/ByteBuilders.h"

namespace vellum {
namespace {

using Path = Matcher::Path;
using testing::base64Piece;
using testing::builtInMatcher;
using testing::derFragment;
using testing::plant;
using testing::randomBytes;

constexpr Path kAllPaths[] = {Path::scalar, Path::sse, Path::avx2, Path::avx512bw, Path::avx512vbmi, Path::neon};
constexpr std::size_t kPatternCount = 40;

// The entries of `results` as text, one per line, so that a difference
// between paths reads as a diff.
std::string describe(const MatchResults& results) {
  std::string text;
  results.forEach([&](const Match& match, const Location& location) {
    text += "target " + std::to_string(match.target) + " " + std::string(rawValue(match.encoding)) + " at " +
            std::to_string(location.offset) + " length " + std::to_string(location.length) + "\n";
  });
  return text;
}

const Bytes& patternBytes(std::size_t index) { return builtInMatcher().patterns().at(index).bytes; }

// Random-looking base64 text: dense in the first bytes of the base64
// patterns, so the prefilter lets many positions through.
Bytes base64Text(std::size_t size, std::uint32_t seed) {
  const std::string text = encodeBase64(randomBytes(size, seed));
  return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

class MatcherPaths : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    const auto available = Matcher::availablePaths();
    if (std::find(available.begin(), available.end(), GetParam()) == available.end()) {
      GTEST_SKIP() << "this CPU cannot run the " << Matcher::pathName(GetParam()) << " path";
    }
  }

  // What the path under test records for `region`, starting from `earlier`.
  static MatchResults viaPath(ByteView region, std::int64_t at = 0, MatchResults earlier = {}) {
    builtInMatcher().matchesVia(GetParam(), region, at, earlier);
    return earlier;
  }

  // What the scalar reference records for the same call.
  static MatchResults viaScalar(ByteView region, std::int64_t at = 0, MatchResults earlier = {}) {
    builtInMatcher().matchesVia(Path::scalar, region, at, earlier);
    return earlier;
  }

  // Checks that the path under test and the scalar loop agree on `region`,
  // and returns the scalar loop's results for further expectations.
  static MatchResults expectSameAsScalar(ByteView region, std::int64_t at = 0) {
    const MatchResults expected = viaScalar(region, at);
    EXPECT_EQ(describe(viaPath(region, at)), describe(expected)) << "region of " << region.size() << " bytes";
    return expected;
  }
};

TEST_P(MatcherPaths, EveryPatternAtEveryAlignmentAndAroundBlockEdges) {
  // Step (64 or 128 bytes), double step and kernel block (4096) edges,
  // plus every alignment within the first cache lines.
  std::vector<std::size_t> positions;
  for (std::size_t position = 0; position < 70; ++position) positions.push_back(position);
  for (const std::size_t edge : {128u, 256u, 4096u, 8192u}) {
    for (std::size_t position = edge - 50; position < edge + 4; ++position) positions.push_back(position);
  }
  const Bytes background = randomBytes(8192 + 300, 5);
  for (std::size_t index = 0; index < kPatternCount; ++index) {
    for (const std::size_t position : positions) {
      Bytes buffer = background;
      plant(buffer, position, patternBytes(index));
      const MatchResults found = expectSameAsScalar(buffer, 1000);
      const Match& match = builtInMatcher().patterns()[index].match;
      ASSERT_EQ(found.find(match), (Location{1000 + static_cast<std::int64_t>(position),
                                             static_cast<std::int64_t>(patternBytes(index).size())}))
          << "pattern " << index << " at " << position;
    }
  }
}

TEST_P(MatcherPaths, RegionsStartingAtEveryAddressAlignment) {
  // The vector paths check the bytes before the first cache-line boundary
  // one by one, so where the region starts in memory moves every seam.
  Bytes buffer = base64Text(4096 + 200, 14);
  plant(buffer, 70, base64Piece(1, 2));
  plant(buffer, 130, derFragment(1));
  plant(buffer, 4100, derFragment(3));
  for (std::size_t start = 0; start < 64; ++start) {
    Bytes shifted = buffer;
    plant(shifted, start, base64Piece(2, 0));  // on the region's first byte
    for (const std::size_t length : {std::size_t{100}, buffer.size() - start}) {
      const MatchResults found =
          expectSameAsScalar(ByteView(shifted).subspan(start, length), static_cast<std::int64_t>(start));
      EXPECT_EQ(found.find({2, Encoding::base64}), (Location{static_cast<std::int64_t>(start), 20}));
    }
  }
}

TEST_P(MatcherPaths, DecoysWithOnlyTheFirstBytesOfAPatternAreSkipped) {
  // Each pattern's first 2, 3, 4, 5 and L - 1 bytes, each followed by a
  // byte that differs from the pattern's next one, packed densely so that
  // many candidates share one vector step; then the real patterns after.
  for (const bool base64Background : {false, true}) {
    Bytes buffer = base64Background ? base64Text(12000, 9) : randomBytes(12000, 9);
    std::size_t position = 0;
    for (std::size_t index = 0; index < kPatternCount; ++index) {
      const Bytes& pattern = patternBytes(index);
      for (const std::size_t kept : {std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{5}, pattern.size() - 1}) {
        plant(buffer, position, ByteView(pattern).first(kept));
        position += kept;
        buffer[position++] = static_cast<std::uint8_t>(~pattern[kept]);  // so the decoy cannot complete
      }
    }
    const MatchResults decoysOnly = expectSameAsScalar(ByteView(buffer).first(position));
    EXPECT_TRUE(decoysOnly.empty()) << describe(decoysOnly);
    for (std::size_t index = 0; index < kPatternCount; index += 3) plant(buffer, position + 7 * index, patternBytes(index));
    const MatchResults found = expectSameAsScalar(buffer);
    EXPECT_FALSE(found.empty());
  }
}

TEST_P(MatcherPaths, OverlappingCandidatesKeepTheFirstOccurrencePerMatch) {
  // Pieces of one target a few bytes apart inside one 64-byte step, the
  // later-listed piece first, so order within a step decides the winner.
  for (const std::size_t stepStart : {std::size_t{0}, std::size_t{64}, std::size_t{4096 - 32}}) {
    Bytes buffer = randomBytes(4096 + 256, 21);
    plant(buffer, stepStart + 30, base64Piece(2, 1));
    plant(buffer, stepStart + 9, base64Piece(2, 8));
    plant(buffer, stepStart + 3, ByteView(derFragment(2)).first(5));  // a decoy right before
    plant(buffer, stepStart + 60, derFragment(2));
    plant(buffer, stepStart + 140, derFragment(2));
    const MatchResults found = expectSameAsScalar(buffer);
    EXPECT_EQ(found.find({2, Encoding::base64}), (Location{static_cast<std::int64_t>(stepStart) + 9, 20}));
    EXPECT_EQ(found.find({2, Encoding::der}), (Location{static_cast<std::int64_t>(stepStart) + 60, 48}));
  }
}

TEST_P(MatcherPaths, EarlierEntriesAreNeverReplaced) {
  Bytes buffer = randomBytes(3000, 4);
  plant(buffer, 100, derFragment(1));
  plant(buffer, 2000, base64Piece(1, 4));
  MatchResults earlier;
  earlier.insert({1, Encoding::der}, {5, 48});
  const MatchResults found = viaPath(buffer, 0, earlier);
  EXPECT_EQ(describe(found), describe(viaScalar(buffer, 0, earlier)));
  EXPECT_EQ(found.find({1, Encoding::der}), (Location{5, 48}));
  EXPECT_EQ(found.find({1, Encoding::base64}), (Location{2000, 20}));
}

TEST_P(MatcherPaths, PatternsCutByTheRegionEndAreNotReported) {
  // Region lengths around the vector reach (64 + 3) and a kernel block;
  // each pattern ends two bytes before, on, or one to two bytes past the
  // region's last byte.
  for (const std::size_t length : {66u, 67u, 68u, 130u, 131u, 4096u + 66, 4096u + 67, 4096u + 70}) {
    for (const std::size_t index : {0u, 1u, 13u, 29u, 30u, 39u}) {
      const Bytes& pattern = patternBytes(index);
      if (pattern.size() > length) continue;
      for (int past = -2; past <= 2; ++past) {
        Bytes buffer = randomBytes(length + 2, 17);
        const auto position = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(length - pattern.size()) + past);
        plant(buffer, position, pattern);
        const MatchResults found = expectSameAsScalar(ByteView(buffer).first(length));
        EXPECT_EQ(found.find(builtInMatcher().patterns()[index].match).has_value(), past <= 0)
            << "pattern " << index << " ending " << past << " past a region of " << length;
      }
    }
  }
}

TEST_P(MatcherPaths, RegionsOfEverySmallLength) {
  const Bytes der = derFragment(3);
  const Bytes piece = base64Piece(0, 5);
  for (std::size_t length = 0; length <= 130; ++length) {
    expectSameAsScalar(ByteView(randomBytes(length, 3)).first(length));
    for (std::size_t position = 0; position < length; ++position) {
      // A base64 piece at every position, a DER fragment right after it;
      // either may run past the region's end.
      Bytes buffer = base64Text(length + piece.size() + der.size(), 8);
      plant(buffer, position, piece);
      plant(buffer, position + piece.size(), der);
      expectSameAsScalar(ByteView(buffer).first(length), 7);
    }
  }
  expectSameAsScalar(ByteView());
}

TEST_P(MatcherPaths, ChunkedWithCarryEqualsOneWholeCall) {
  // The scanner's read loop: each region is the next chunk with the last
  // overlap() bytes of the previous one in front, at its file position.
  const std::size_t overlap = static_cast<std::size_t>(builtInMatcher().overlap());
  for (const std::size_t chunk : {std::size_t{100}, std::size_t{4096 + 13}}) {
    for (const std::size_t index : {0u, 5u, 20u, 30u, 39u}) {
      const Bytes& pattern = patternBytes(index);
      for (std::size_t offset = 0; offset <= pattern.size() + 1; ++offset) {
        Bytes buffer = randomBytes(3 * chunk + 40, 12);
        plant(buffer, 2 * chunk + offset - pattern.size(), pattern);  // straddles the second seam
        plant(buffer, chunk / 2, ByteView(pattern).first(6));         // a decoy in the first chunk

        MatchResults chunked;
        for (std::size_t start = 0; start < buffer.size(); start += chunk) {
          const std::size_t from = start < overlap ? 0 : start - overlap;
          const std::size_t end = std::min(start + chunk, buffer.size());
          const ByteView region = ByteView(buffer).subspan(from, end - from);
          builtInMatcher().matchesVia(GetParam(), region, static_cast<std::int64_t>(from), chunked);
        }
        const MatchResults whole = viaScalar(buffer);
        EXPECT_EQ(describe(chunked), describe(whole)) << "chunk " << chunk << " pattern " << index << " offset " << offset;
        EXPECT_TRUE(whole.contains(builtInMatcher().patterns()[index].match));
      }
    }
  }
}

TEST_P(MatcherPaths, LongBase64BuffersWithScatteredPieces) {
  // Dense candidates over many kernel blocks, with pieces of every target.
  Bytes buffer = base64Text(200000, 31);
  for (std::size_t target = 0; target < 4; ++target) {
    plant(buffer, 150000 - 9000 * target, base64Piece(target, target * 2));
    plant(buffer, 190000 - 7777 * target, derFragment(target));
  }
  const MatchResults found = expectSameAsScalar(buffer, 1 << 20);
  EXPECT_EQ(found.size(), 8u) << describe(found);
}

INSTANTIATE_TEST_SUITE_P(AllPaths, MatcherPaths, ::testing::ValuesIn(kAllPaths),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           return std::string(Matcher::pathName(info.param));
                         });

TEST(MatcherPathChoice, ScalarIsAlwaysAvailableAndMatchesTakesTheLastPath) {
  const auto available = Matcher::availablePaths();
  ASSERT_FALSE(available.empty());
  EXPECT_EQ(available.front(), Path::scalar);
  const char* forced = std::getenv("VELLUM_FORCE_MATCHER_PATH");
  const Path expected = forced != nullptr && *forced != '\0' ? *Matcher::pathNamed(forced) : available.back();
  EXPECT_EQ(builtInMatcher().path(), expected);
}

TEST(MatcherPathChoice, EveryPathIsFoundByItsName) {
  for (const Path path : kAllPaths) EXPECT_EQ(Matcher::pathNamed(Matcher::pathName(path)), path);
  for (const std::string_view name : {"", "AVX2", "avx", "avx2 ", "sse4"}) {
    EXPECT_FALSE(Matcher::pathNamed(name).has_value()) << name;
  }
}

TEST(MatcherPathChoice, TheForcedValueNamesThePath) {
  const auto available = Matcher::availablePaths();
  for (const Path path : available) EXPECT_EQ(detail::choosePath(std::string(Matcher::pathName(path)).c_str()), path);
  EXPECT_EQ(detail::choosePath(nullptr), available.back());
  EXPECT_EQ(detail::choosePath(""), available.back());
}

TEST(MatcherPathChoiceDeathTest, AnUnknownNameEndsTheProcessWithStatusTwo) {
  EXPECT_EXIT((void)detail::choosePath("avx9"), ::testing::ExitedWithCode(2),
              "VELLUM_FORCE_MATCHER_PATH=avx9: no such search path; this CPU runs scalar");
}

TEST(MatcherPathChoiceDeathTest, APathThisCpuLacksEndsTheProcessWithStatusTwo) {
  const auto available = Matcher::availablePaths();
  for (const Path path : kAllPaths) {
    if (std::find(available.begin(), available.end(), path) != available.end()) continue;
    const std::string name(Matcher::pathName(path));
    EXPECT_EXIT((void)detail::choosePath(name.c_str()), ::testing::ExitedWithCode(2),
                "=" + name + ": this CPU cannot run that search path; this CPU runs scalar");
    return;
  }
  GTEST_SKIP() << "this CPU runs every path";
}

// The variable is read when the program starts, so these run the test
// program again in a child that starts with it set.
class MatcherForcedAtStartUpDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* value = std::getenv(detail::kForcePathVariable);
    if (value != nullptr) saved_ = value;
  }
  void TearDown() override {
    if (saved_) {
      setenv(detail::kForcePathVariable, saved_->c_str(), 1);
    } else {
      unsetenv(detail::kForcePathVariable);
    }
  }

  // Exits with 0 if a matcher built now takes `expected`.
  [[noreturn]] static void exitIfTaken(Path expected) {
    const Matcher matcher(Target::all());
    std::exit(matcher.path() == expected ? 0 : 1);
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(MatcherForcedAtStartUpDeathTest, EachAvailablePathCanBeForced) {
  for (const Path path : Matcher::availablePaths()) {
    const std::string name(Matcher::pathName(path));
    setenv(detail::kForcePathVariable, name.c_str(), 1);
    EXPECT_EXIT(exitIfTaken(path), ::testing::ExitedWithCode(0), "") << name;
  }
}

TEST_F(MatcherForcedAtStartUpDeathTest, AWrongValueStopsTheProgramBeforeAnyWork) {
  // The child would exit with 0 if it got as far as the statement.
  setenv(detail::kForcePathVariable, "avx9", 1);
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(2), "no such search path");
}

TEST(MatcherPathChoiceDeathTest, AnUnavailablePathAborts) {
  const auto available = Matcher::availablePaths();
  for (const Path path : kAllPaths) {
    if (std::find(available.begin(), available.end(), path) != available.end()) continue;
    MatchResults results;
    const Bytes buffer = randomBytes(256);
    EXPECT_DEATH(builtInMatcher().matchesVia(path, buffer, 0, results), "not available");
    return;
  }
  GTEST_SKIP() << "this CPU runs every path";
}

}  // namespace
}  // namespace vellum
