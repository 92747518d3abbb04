// SPDX-License-Identifier: MIT
#include "support/SyntheticTargets.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <utility>

#include "matching/Base64.h"

namespace vellum::testing {

Target targetWithKey(std::string name, Bytes publicKey) {
  // Target has no constructor from a key; a copy of a built-in one with
  // every field replaced is the same thing.
  Target target = Target::all().front();
  target.name = std::move(name);
  // The certificate takes a copy first, because the next line moves publicKey away. Both fields
  // then hold the same bytes, which is why the key's offset is 0.
  target.certificate = publicKey;
  target.publicKey = std::move(publicKey);
  target.keyOffset = 0;
  return target;
}

std::vector<Target> randomTargets(std::size_t count, std::uint32_t seed) {
  // SEQUENCE { INTEGER (257 bytes) ... }: what a 2048-bit modulus opens with.
  constexpr std::uint8_t kHeader[] = {0x30, 0x82, 0x01, 0x0A, 0x02, 0x82, 0x01, 0x01, 0x00};
  // The header's length field 0x010A is 266, and with the four bytes before its content that makes
  // 270.
  constexpr std::size_t kKeyLength = 270;
  // One generator runs through all the keys, so for one seed a smaller count gives the first
  // targets of a larger one.
  std::mt19937 generator(seed);
  std::vector<Target> targets;
  targets.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    // The header covers bytes 0 to 8, so the fragment, from byte 16 on, is entirely pseudo-random.
    Bytes key(std::begin(kHeader), std::end(kHeader));
    while (key.size() < kKeyLength) key.push_back(static_cast<std::uint8_t>(generator()));
    targets.push_back(targetWithKey("synthetic " + std::to_string(index), std::move(key)));
  }
  return targets;
}

std::vector<Target> collidingTargets(std::size_t count, std::uint32_t seed) {
  constexpr std::size_t kGroup = 8;
  if (count < 2 * kGroup) std::abort();
  // Each group takes eight random targets and adds eight made from them. A count of 40 gives 2
  // groups, 40 - 16 = 24 random targets and 16 made ones; the 8 random targets left over have no
  // counterpart.
  const std::size_t groups = count / (2 * kGroup);
  std::vector<Target> targets = randomTargets(count - groups * kGroup, seed);
  for (std::size_t group = 0; group < groups; ++group) {
    // Returns a copy of the key, so the callers below can change it without touching the random
    // target. The index stays within the random targets, which precede all made ones.
    const auto keyOf = [&](std::size_t member) { return targets[group * kGroup + member].publicKey; };
    const auto named = [&](std::size_t member) {
      return "colliding " + std::to_string(group) + "." + std::to_string(member);
    };
    std::vector<Target> made;
    made.push_back(targetWithKey(named(0), keyOf(0)));
    made.push_back(targetWithKey(named(1), keyOf(1)));
    Bytes sharesTwo = keyOf(2);
    // Flipping a bit guarantees a difference at the third fragment byte, which a new random value
    // would not.
    sharesTwo[kFragmentStart + 2] ^= 0x01;
    made.push_back(targetWithKey(named(2), sharesTwo));
    Bytes sharesThirty = keyOf(3);
    // XOR with a non-zero value changes every byte from 46 to the key's end.
    for (std::size_t index = kFragmentStart + 30; index < sharesThirty.size(); ++index) sharesThirty[index] ^= 0x5A;
    made.push_back(targetWithKey(named(3), sharesThirty));
    const Bytes fifth = keyOf(4);
    // 15 bytes encode to exactly 20 characters with no padding, so the flipped byte below is 16 +
    // 20 = 36, the first after the piece.
    const std::string piece = encodeBase64(ByteView(fifth).subspan(kFragmentStart, 15));
    Bytes opensWithPiece = keyOf(4);
    std::copy(piece.begin(), piece.end(), opensWithPiece.begin() + kFragmentStart);
    opensWithPiece[kFragmentStart + piece.size()] ^= 0x80;  // the rest differs from the fifth's
    made.push_back(targetWithKey(named(4), opensWithPiece));
    Bytes lastByte = keyOf(5);
    // The fragment spans bytes 16 to 63, so this is its last one.
    lastByte[kFragmentStart + 47] ^= 0x01;
    made.push_back(targetWithKey(named(5), lastByte));
    Bytes repeated = keyOf(6);
    // Group 0 repeats 0x41 and group 1 0x42, so neighbouring groups do not share this fragment.
    std::fill(repeated.begin() + kFragmentStart, repeated.begin() + kFragmentStart + 48, static_cast<std::uint8_t>(0x41 + group));
    made.push_back(targetWithKey(named(6), repeated));
    made.push_back(targetWithKey(named(7), keyOf(0)));
    // Appending at the end leaves the random targets at the indices that keyOf uses for later
    // groups.
    targets.insert(targets.end(), made.begin(), made.end());
  }
  return targets;
}

}  // namespace vellum::testing
