// SPDX-License-Identifier: MIT
// The carry between blocks, swept around every seam: a finding placed one
// byte before, at and one byte after each block boundary and each hole is
// found once, at the offset where it lies, whatever the block size. The
// expectation is the matcher's own answer over the same bytes in one piece,
// holes written out as zeros.
#include "matching/BlockSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/ByteBuilders.h"
#include "support/SyntheticTargets.h"

namespace vellum {
namespace {

using testing::derFragment;
using testing::filler;
using testing::kFragmentStart;

// Two targets whose DER patterns have zeros at one edge, so that a finding
// can run into a hole or out of one: the first ends in 24 zeros, the second
// starts with them.
constexpr std::size_t kZeroEdge = 24;

Bytes keyWithFragment(bool zerosLast) {
  Bytes key = testing::randomBytes(kFragmentStart + 48, zerosLast ? 7 : 8);
  // No zero among the random half, so that the zeros are exactly the edge.
  for (std::uint8_t& byte : key) byte = byte == 0 ? 1 : byte;
  const std::size_t zerosAt = kFragmentStart + (zerosLast ? 48 - kZeroEdge : 0);
  std::fill_n(key.begin() + static_cast<std::ptrdiff_t>(zerosAt), kZeroEdge, std::uint8_t{0});
  return key;
}

const std::vector<Target>& zeroEdgedTargets() {
  static const std::vector<Target> targets{testing::targetWithKey("ends in zeros", keyWithFragment(true)),
                                           testing::targetWithKey("starts with zeros", keyWithFragment(false))};
  return targets;
}

const Matcher& zeroEdgedMatcher() {
  static const Matcher matcher(zeroEdgedTargets());
  return matcher;
}

Bytes fragmentOf(std::size_t target) {
  const Bytes& key = zeroEdgedTargets()[target].publicKey;
  return {key.begin() + kFragmentStart, key.begin() + kFragmentStart + 48};
}

// A run of bytes as a reader meets it: data, or a hole of zeros that is
// passed over unread.
struct Hole {
  std::int64_t length;
};
using Piece = std::variant<Bytes, Hole>;

// The bytes in one piece, holes written out.
Bytes wholeOf(const std::vector<Piece>& pieces) {
  Bytes whole;
  for (const Piece& piece : pieces) {
    if (const auto* bytes = std::get_if<Bytes>(&piece)) {
      whole.insert(whole.end(), bytes->begin(), bytes->end());
    } else {
      whole.insert(whole.end(), static_cast<std::size_t>(std::get<Hole>(piece).length), std::uint8_t{0});
    }
  }
  return whole;
}

// How the reader goes over holes: as the file scan does (nothing of a hole
// read), or as an archive member's reader does (its first zeros handed out
// as data, the next bytes read before the rest of the hole is told of).
enum class Reader { passesHoles, handsOutHoleZeros };

// The zeros of a hole that the second kind of reader hands out.
constexpr std::int64_t kZerosHandedOut = 64;

// Searches `pieces` through a BlockSearch whose room is `step` bytes
// beyond the carry, filling the room at every step.
MatchResults searchInBlocks(const Matcher& matcher, const std::vector<Piece>& pieces, std::size_t step,
                            Reader reader) {
  Bytes block(static_cast<std::size_t>(matcher.overlap()) + step);
  BlockSearch search(matcher, block);
  std::int64_t holeLeft = 0;  // the hole still to be told of, for a reader that hands zeros out
  const auto feedData = [&](ByteView data) {
    while (!data.empty()) {
      const std::span<std::uint8_t> room = search.room();
      const std::size_t count = std::min(room.size(), data.size());
      std::memcpy(room.data(), data.data(), count);
      if (holeLeft > 0) search.skipHole(std::exchange(holeLeft, 0), BlockSearch::HoleStart::fed);
      search.feed(count);
      data = data.subspan(count);
    }
  };
  for (const Piece& piece : pieces) {
    if (const auto* bytes = std::get_if<Bytes>(&piece)) {
      feedData(*bytes);
    } else if (reader == Reader::passesHoles) {
      search.skipHole(std::get<Hole>(piece).length);
    } else {
      const std::int64_t length = std::get<Hole>(piece).length;
      const std::int64_t zeros = std::min(length, kZerosHandedOut);
      feedData(Bytes(static_cast<std::size_t>(zeros), 0));
      holeLeft = length - zeros;
    }
  }
  return search.results();
}

MatchResults searchWhole(const Matcher& matcher, const std::vector<Piece>& pieces) {
  MatchResults results;
  const Bytes whole = wholeOf(pieces);
  matcher.matches(whole, 0, results);
  return results;
}

std::vector<std::pair<Match, Location>> entriesOf(const MatchResults& results) {
  std::vector<std::pair<Match, Location>> entries;
  results.forEach([&](const Match& match, const Location& location) { entries.emplace_back(match, location); });
  return entries;
}

// The bytes up to `offset`, then `pattern`, then filler to `size`.
Bytes planted(std::size_t size, std::size_t offset, const Bytes& pattern) {
  Bytes bytes = filler(std::max(size, offset + pattern.size()));
  testing::plant(bytes, offset, pattern);
  return bytes;
}

// Room sizes: the least, below the longest pattern, at it and either side,
// and a large one.
constexpr std::size_t kSteps[] = {1, 16, 47, 48, 49, 1000};

TEST(BlockSearch, FindsEachFindingOnceAtItsOffsetAroundEverySeam) {
  const Matcher& matcher = testing::builtInMatcher();
  const Bytes der = derFragment(1);
  const Bytes base64 = testing::base64Piece(2, 4);
  for (const std::size_t step : kSteps) {
    // Seams lie every `step` bytes; the third one is swept, a finding
    // starting there and ending there, each one byte either side.
    const std::size_t seam = 3 * step;
    for (const Bytes* pattern : {&der, &base64}) {
      for (const std::ptrdiff_t delta : {-1, 0, 1}) {
        const std::ptrdiff_t starts = static_cast<std::ptrdiff_t>(seam) + delta;
        const std::ptrdiff_t endsAtSeam = static_cast<std::ptrdiff_t>(seam) - static_cast<std::ptrdiff_t>(pattern->size()) + delta;
        for (const std::ptrdiff_t offset : {starts, endsAtSeam}) {
          if (offset < 0) continue;
          const std::vector<Piece> pieces{planted(seam + 2 * step + 100, static_cast<std::size_t>(offset), *pattern)};
          const MatchResults results = searchInBlocks(matcher, pieces, step, Reader::passesHoles);
          const std::string where = "step " + std::to_string(step) + ", offset " + std::to_string(offset);
          ASSERT_EQ(results.size(), 1u) << where;
          EXPECT_EQ(entriesOf(results), entriesOf(searchWhole(matcher, pieces))) << where;
          EXPECT_EQ(entriesOf(results)[0].second.offset, offset) << where;
        }
      }
    }
  }
}

TEST(BlockSearch, FindsFindingsThatRunIntoAndOutOfHoles) {
  const Matcher& matcher = zeroEdgedMatcher();
  const Bytes endsInZeros = fragmentOf(0);
  const Bytes startsWithZeros = fragmentOf(1);
  const Bytes dataHalfOfFirst(endsInZeros.begin(), endsInZeros.end() - kZeroEdge);
  const Bytes dataHalfOfSecond(startsWithZeros.begin() + kZeroEdge, startsWithZeros.end());
  const auto overlap = static_cast<std::int64_t>(matcher.overlap());
  // Holes shorter than the zero edge, at it and either side, at the carry
  // and either side, and far longer than any block.
  const std::int64_t holes[] = {1, kZeroEdge - 1, kZeroEdge, kZeroEdge + 1, overlap - 1, overlap, overlap + 1,
                                kZerosHandedOut + 1, 100'000};
  for (const std::size_t step : kSteps) {
    for (const std::int64_t hole : holes) {
      for (const Reader reader : {Reader::passesHoles, Reader::handsOutHoleZeros}) {
        // Data that a finding leaves for the hole, a hole, then data that
        // a finding comes out of the hole into: the first found where the
        // hole is at least the zero edge, the second likewise.
        for (const std::size_t lead : {std::size_t{0}, step - 1, step, step + 1}) {
          Bytes before = filler(lead);
          before.insert(before.end(), dataHalfOfFirst.begin(), dataHalfOfFirst.end());
          Bytes after = dataHalfOfSecond;
          const Bytes tail = filler(2 * step + 50);
          after.insert(after.end(), tail.begin(), tail.end());
          const std::vector<Piece> pieces{before, Hole{hole}, after};
          const MatchResults results = searchInBlocks(matcher, pieces, step, reader);
          const std::string where = "step " + std::to_string(step) + ", hole " + std::to_string(hole) + ", lead " +
                                    std::to_string(lead) + ", reader " + std::to_string(static_cast<int>(reader));
          const MatchResults whole = searchWhole(matcher, pieces);
          EXPECT_EQ(entriesOf(results), entriesOf(whole)) << where;
          const std::size_t expected = hole >= static_cast<std::int64_t>(kZeroEdge) ? 2 : 0;
          EXPECT_EQ(whole.find({0, Encoding::der}).has_value() + whole.find({1, Encoding::der}).has_value(),
                    expected)
              << where;
        }
      }
    }
  }
}

TEST(BlockSearch, SearchesBytesFedFirstWhereTheyLieAndCarriesTheirEnd) {
  const Matcher& matcher = testing::builtInMatcher();
  const Bytes der = derFragment(0);
  for (const std::size_t first : {std::size_t{10}, std::size_t{47}, std::size_t{48}, std::size_t{4096}}) {
    for (const std::ptrdiff_t delta : {-1, 0, 1}) {
      // A finding that starts around where the first bytes end, and one
      // wholly in them where they are long enough.
      const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(first) - 20 + delta;
      if (offset < 0) continue;
      const Bytes bytes = planted(first + 500, static_cast<std::size_t>(offset), der);
      Bytes block(static_cast<std::size_t>(matcher.overlap()) + 100);
      BlockSearch search(matcher, block);
      search.feedFirst(ByteView(bytes).first(first));
      EXPECT_EQ(search.end(), static_cast<std::int64_t>(first));
      ByteView rest = ByteView(bytes).subspan(first);
      while (!rest.empty()) {
        const std::span<std::uint8_t> room = search.room();
        const std::size_t count = std::min(room.size(), rest.size());
        std::memcpy(room.data(), rest.data(), count);
        search.feed(count);
        rest = rest.subspan(count);
      }
      const std::string where = "first " + std::to_string(first) + ", offset " + std::to_string(offset);
      ASSERT_TRUE(search.results().find({0, Encoding::der}).has_value()) << where;
      EXPECT_EQ(search.results().find({0, Encoding::der})->offset, offset) << where;
    }
  }
}

TEST(BlockSearch, BytesFedUnsearchedAreNotSearchedButStillCarried) {
  const Matcher& matcher = testing::builtInMatcher();
  const Bytes der = derFragment(3);
  const auto overlap = static_cast<std::size_t>(matcher.overlap());
  // A finding wholly in an unsearched block is not found; one that
  // straddles its seam with a searched block is, through the carry, for
  // every split of it.
  for (std::size_t split = 0; split <= der.size(); ++split) {
    Bytes block(overlap + 64);
    BlockSearch search(matcher, block);
    Bytes unsearched = filler(64);
    testing::plant(unsearched, 0, der);
    testing::plant(unsearched, 64 - split, Bytes(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(split)));
    std::memcpy(search.room().data(), unsearched.data(), 64);
    const ByteView fresh = search.feedUnsearched(64);
    EXPECT_EQ(fresh.data(), block.data());
    EXPECT_TRUE(search.results().empty()) << split;
    Bytes searched = filler(64);
    testing::plant(searched, 0, Bytes(der.begin() + static_cast<std::ptrdiff_t>(split), der.end()));
    const std::span<std::uint8_t> room = search.room();
    EXPECT_EQ(search.base(), static_cast<std::int64_t>(64 - overlap));
    std::memcpy(room.data(), searched.data(), 64);
    search.feed(64);
    const auto found = search.results().find({3, Encoding::der});
    if (split == 0 || split == der.size() || split > overlap) {
      // Wholly in one block, or starting before the carry: only the
      // searched block's bytes count.
      EXPECT_EQ(found.has_value(), split == 0) << split;
    } else {
      ASSERT_TRUE(found.has_value()) << split;
      EXPECT_EQ(found->offset, static_cast<std::int64_t>(64 - split)) << split;
    }
  }
}

}  // namespace
}  // namespace vellum
