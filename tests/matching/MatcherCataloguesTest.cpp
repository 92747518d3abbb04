// SPDX-License-Identifier: MIT
// Every search path against the scalar reference loop and a naive search,
// on catalogues other than the built-in four: small and large, with keys
// shared by several targets, patterns that share their first bytes, a
// pattern that is a prefix of another and patterns equal within a target.
// Each path must record, for each target and encoding, the first
// occurrence, exactly as the scalar loop does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "matching/Base64.h"
#include "matching/Matcher.h"
#include "support/ByteBuilders.h"
#include "support/SyntheticTargets.h"

namespace vellum {
namespace {

using Path = Matcher::Path;
using testing::plant;
using testing::randomBytes;

constexpr Path kAllPaths[] = {Path::scalar, Path::sse, Path::avx2, Path::avx512bw, Path::avx512vbmi, Path::neon};

// The catalogues under test, by number of targets. Four is the size of the
// built-in one, whose filters a catalogue that small keeps; with six, the
// VBMI path keeps them and the others sample with the wide table; 24 and
// 150 are large for every path.
constexpr std::size_t kCatalogueSizes[] = {4, 6, 24, 150};

// Four targets, two of them built-in ones, one a twin of built-in target
// 0, and one sharing the first bytes of built-in target 1's key: the small
// catalogue's filters with colliding patterns.
std::vector<Target> smallCollidingTargets() {
  const auto& builtIn = Target::all();
  Bytes sharesPrefix = builtIn[1].publicKey;
  sharesPrefix[testing::kFragmentStart + 3] ^= 0x10;
  return {builtIn[0], builtIn[1], testing::targetWithKey("twin of 0", builtIn[0].publicKey),
          testing::targetWithKey("shares a prefix with 1", sharesPrefix)};
}

const std::vector<Target>& catalogueOf(std::size_t size) {
  static std::map<std::size_t, std::vector<Target>> built;
  auto found = built.find(size);
  if (found == built.end()) {
    std::vector<Target> targets;
    if (size < 16) {
      targets = smallCollidingTargets();
      for (Target& target : testing::randomTargets(size - targets.size(), 7)) targets.push_back(std::move(target));
    } else {
      targets = testing::collidingTargets(size, 40 + static_cast<std::uint32_t>(size));
    }
    found = built.emplace(size, std::move(targets)).first;
  }
  return found->second;
}

const Matcher& matcherOf(std::size_t size) {
  static std::map<std::size_t, std::unique_ptr<Matcher>> built;
  auto& matcher = built[size];
  if (!matcher) matcher = std::make_unique<Matcher>(catalogueOf(size));
  return *matcher;
}

std::string describe(const MatchResults& results) {
  std::string text;
  results.forEach([&](const Match& match, const Location& location) {
    text += "target " + std::to_string(match.target) + " " + std::string(rawValue(match.encoding)) + " at " +
            std::to_string(location.offset) + " length " + std::to_string(location.length) + "\n";
  });
  return text;
}

// The first occurrence of each Match, by trying every pattern that opens
// with the byte at every position: no prefix table, no filter.
MatchResults naiveSearch(const Matcher& matcher, ByteView region, std::int64_t at = 0) {
  std::array<std::vector<std::size_t>, 256> byFirstByte;
  const auto& patterns = matcher.patterns();
  for (std::size_t index = 0; index < patterns.size(); ++index) byFirstByte[patterns[index].bytes[0]].push_back(index);
  MatchResults results;
  for (std::size_t position = 0; position < region.size(); ++position) {
    for (const std::size_t index : byFirstByte[region[position]]) {
      const Bytes& bytes = patterns[index].bytes;
      if (position + bytes.size() > region.size()) continue;
      if (!std::equal(bytes.begin(), bytes.end(), region.begin() + static_cast<std::ptrdiff_t>(position))) continue;
      results.insert(patterns[index].match, {at + static_cast<std::int64_t>(position), static_cast<std::int64_t>(bytes.size())});
    }
  }
  return results;
}

Bytes base64Text(std::size_t size, std::uint32_t seed) {
  const std::string text = encodeBase64(randomBytes(size, seed));
  return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

class MatcherCatalogues : public ::testing::TestWithParam<std::tuple<Path, std::size_t>> {
 protected:
  void SetUp() override {
    const auto available = Matcher::availablePaths();
    if (std::find(available.begin(), available.end(), path()) == available.end()) {
      GTEST_SKIP() << "this CPU cannot run the " << Matcher::pathName(path()) << " path";
    }
  }

  static Path path() { return std::get<0>(GetParam()); }
  static std::size_t size() { return std::get<1>(GetParam()); }
  static const Matcher& matcher() { return matcherOf(size()); }

  // Index of member `member` of colliding group `group` (see
  // collidingTargets), and of the random target it was made from.
  static std::int64_t made(std::size_t group, std::size_t member) {
    const std::size_t groups = size() / 16;
    return static_cast<std::int64_t>(size() - groups * 8 + group * 8 + member);
  }
  static std::int64_t original(std::size_t group, std::size_t member) {
    return static_cast<std::int64_t>(group * 8 + member);
  }

  static const Bytes& derOf(std::int64_t target) {
    return matcher().patterns().at(static_cast<std::size_t>(target) * 10).bytes;
  }
  static const Bytes& pieceOf(std::int64_t target, std::size_t piece) {
    return matcher().patterns().at(static_cast<std::size_t>(target) * 10 + 1 + piece).bytes;
  }

  static MatchResults viaPath(ByteView region, std::int64_t at = 0) {
    MatchResults results;
    matcher().matchesVia(path(), region, at, results);
    return results;
  }

  // Checks that the path under test, the scalar loop and the naive search
  // agree on `region`, and returns what they found.
  static MatchResults expectSameAsScalar(ByteView region, std::int64_t at = 0, bool naiveToo = false) {
    MatchResults scalar;
    matcher().matchesVia(Path::scalar, region, at, scalar);
    EXPECT_EQ(describe(viaPath(region, at)), describe(scalar)) << "region of " << region.size() << " bytes";
    if (naiveToo) {
      EXPECT_EQ(describe(scalar), describe(naiveSearch(matcher(), region, at)));
    }
    return scalar;
  }
};

TEST_P(MatcherCatalogues, EveryPatternIsFoundAtAnAlignmentOfItsOwn) {
  // Positions at every alignment near the start, a double step and a
  // kernel block's end, spread over the patterns.
  std::vector<std::size_t> positions;
  for (std::size_t position = 0; position < 70; ++position) positions.push_back(position);
  for (const std::size_t edge : {256u, 512u, 4096u}) {
    for (std::size_t position = edge - 50; position < edge + 4; ++position) positions.push_back(position);
  }
  const Bytes random = randomBytes(4096 + 200, 5);
  const Bytes base64 = base64Text(4096 + 200, 6);
  const auto& patterns = matcher().patterns();
  for (std::size_t index = 0; index < patterns.size(); ++index) {
    const std::size_t position = positions[index * 7 % positions.size()];
    Bytes buffer = index % 2 == 0 ? random : base64;
    plant(buffer, position, patterns[index].bytes);
    const MatchResults found = expectSameAsScalar(buffer, 1000);
    const auto location = found.find(patterns[index].match);
    ASSERT_TRUE(location.has_value()) << "pattern " << index << " at " << position;
    EXPECT_LE(location->offset, 1000 + static_cast<std::int64_t>(position)) << "pattern " << index;
  }
}

TEST_P(MatcherCatalogues, TargetsWithOneKeyAreAllRecordedAtTheFirstOccurrence) {
  if (size() < 16) {
    // Built-in target 0 and its twin, target 2.
    Bytes buffer = randomBytes(5000, 8);
    plant(buffer, 3000, derOf(2));
    plant(buffer, 700, derOf(0));
    plant(buffer, 4100, pieceOf(0, 7));
    plant(buffer, 64, pieceOf(2, 3));
    const MatchResults found = expectSameAsScalar(buffer, 0, true);
    for (const std::int64_t target : {0, 2}) {
      EXPECT_EQ(found.find({target, Encoding::der}), (Location{700, 48})) << target;
      EXPECT_EQ(found.find({target, Encoding::base64}), (Location{64, 20})) << target;
    }
    return;
  }
  // Original 0 of each group has two twins, original 1 one; the later
  // occurrence comes first in the buffer once in each order.
  Bytes buffer = base64Text(9000, 9);
  plant(buffer, 5000, derOf(original(0, 0)));
  plant(buffer, 130, derOf(made(0, 7)));
  plant(buffer, 4095, pieceOf(made(0, 0), 8));
  plant(buffer, 8000, pieceOf(original(0, 0), 2));
  plant(buffer, 6000, derOf(made(0, 1)));
  plant(buffer, 6100, derOf(original(0, 1)));
  const MatchResults found = expectSameAsScalar(buffer, 0, true);
  for (const std::int64_t target : {original(0, 0), made(0, 0), made(0, 7)}) {
    EXPECT_EQ(found.find({target, Encoding::der}), (Location{130, 48})) << target;
    EXPECT_EQ(found.find({target, Encoding::base64}), (Location{4095, 20})) << target;
  }
  for (const std::int64_t target : {original(0, 1), made(0, 1)}) {
    EXPECT_EQ(found.find({target, Encoding::der}), (Location{6000, 48})) << target;
  }
}

TEST_P(MatcherCatalogues, SharedFirstBytesAndPatternsInsideOthers) {
  if (size() < 16) {
    // Target 3 shares three fragment bytes with built-in target 1.
    Bytes buffer = randomBytes(3000, 10);
    plant(buffer, 100, derOf(3));
    plant(buffer, 1000, ByteView(derOf(1)).first(47));
    plant(buffer, 2000, derOf(1));
    const MatchResults found = expectSameAsScalar(buffer, 0, true);
    EXPECT_EQ(found.find({3, Encoding::der}), (Location{100, 48}));
    EXPECT_EQ(found.find({1, Encoding::der}), (Location{2000, 48}));
    return;
  }
  for (std::size_t group = 0; group < size() / 16; ++group) {
    Bytes buffer = randomBytes(6000, 11 + static_cast<std::uint32_t>(group));
    plant(buffer, 200, derOf(made(group, 2)));      // shares two bytes with original 2's
    plant(buffer, 1000, derOf(made(group, 4)));     // opens with original 4's first piece
    plant(buffer, 2000, derOf(made(group, 5)));     // original 5's but the last byte
    plant(buffer, 3000, derOf(made(group, 3)));     // shares 30 bytes with original 3's
    plant(buffer, 4000, derOf(made(group, 6)));     // one byte, 48 times
    plant(buffer, 5000, pieceOf(made(group, 6), 4));
    const MatchResults found = expectSameAsScalar(buffer, 0, true);
    EXPECT_EQ(found.find({made(group, 2), Encoding::der}), (Location{200, 48}));
    EXPECT_FALSE(found.contains({original(group, 2), Encoding::der}));
    EXPECT_EQ(found.find({made(group, 4), Encoding::der}), (Location{1000, 48}));
    EXPECT_EQ(found.find({original(group, 4), Encoding::base64}), (Location{1000, 20}));
    EXPECT_EQ(found.find({made(group, 5), Encoding::der}), (Location{2000, 48}));
    EXPECT_FALSE(found.contains({original(group, 5), Encoding::der}));
    EXPECT_EQ(found.find({made(group, 3), Encoding::der}), (Location{3000, 48}));
    EXPECT_EQ(found.find({made(group, 6), Encoding::der}), (Location{4000, 48}));
    EXPECT_EQ(found.find({made(group, 6), Encoding::base64}), (Location{5000, 20}));
  }
}

TEST_P(MatcherCatalogues, DenseBuffersWholeAndChunkedAgreeWithANaiveSearch) {
  // Many patterns, some cut by a byte, planted at random over random bytes
  // and base64 text; searched whole and as the scanner reads a file, in
  // chunks behind the last overlap() bytes of the one before.
  const auto& patterns = matcher().patterns();
  const std::size_t overlap = static_cast<std::size_t>(matcher().overlap());
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    Bytes buffer = seed % 2 == 0 ? base64Text(40000, seed) : randomBytes(40000, seed);
    std::mt19937 generator(seed);
    for (int planted = 0; planted < 150; ++planted) {
      const Bytes& bytes = patterns[generator() % patterns.size()].bytes;
      const std::size_t kept = generator() % 4 == 0 ? bytes.size() - 1 : bytes.size();
      plant(buffer, generator() % (buffer.size() - kept), ByteView(bytes).first(kept));
    }
    const MatchResults expected = naiveSearch(matcher(), buffer);
    EXPECT_EQ(describe(viaPath(buffer)), describe(expected)) << "seed " << seed;
    for (const std::size_t chunk : {std::size_t{1000}, std::size_t{4096 + 13}}) {
      MatchResults chunked;
      for (std::size_t start = 0; start < buffer.size(); start += chunk) {
        const std::size_t from = start < overlap ? 0 : start - overlap;
        const std::size_t end = std::min(start + chunk, buffer.size());
        matcher().matchesVia(path(), ByteView(buffer).subspan(from, end - from), static_cast<std::int64_t>(from),
                             chunked);
      }
      MatchResults scalarChunked;
      for (std::size_t start = 0; start < buffer.size(); start += chunk) {
        const std::size_t from = start < overlap ? 0 : start - overlap;
        const std::size_t end = std::min(start + chunk, buffer.size());
        matcher().matchesVia(Path::scalar, ByteView(buffer).subspan(from, end - from),
                             static_cast<std::int64_t>(from), scalarChunked);
      }
      EXPECT_EQ(describe(chunked), describe(scalarChunked)) << "seed " << seed << " chunk " << chunk;
    }
  }
}

TEST_P(MatcherCatalogues, RegionsOfEverySmallLength) {
  const auto& patterns = matcher().patterns();
  for (std::size_t length = 0; length <= 300; ++length) {
    const Bytes& pattern = patterns[length * 13 % patterns.size()].bytes;
    Bytes buffer = base64Text(length + pattern.size(), static_cast<std::uint32_t>(length));
    plant(buffer, length / 2, pattern);
    expectSameAsScalar(ByteView(buffer).first(length), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPathAndSize, MatcherCatalogues,
                         ::testing::Combine(::testing::ValuesIn(kAllPaths), ::testing::ValuesIn(kCatalogueSizes)),
                         [](const ::testing::TestParamInfo<std::tuple<Path, std::size_t>>& info) {
                           return std::string(Matcher::pathName(std::get<0>(info.param))) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "_targets";
                         });

TEST(MatcherCatalogueSize, ALargeCatalogueKeepsTheVectorPath) {
  // Its patterns are as long as the built-in ones, so nothing forces the
  // scalar loop.
  EXPECT_EQ(matcherOf(150).path(), Matcher::preferredPath());
  EXPECT_EQ(Matcher(testing::randomTargets(500, 2)).path(), Matcher::preferredPath());
}

}  // namespace
}  // namespace vellum
