// SPDX-License-Identifier: MIT
// Targets made from raw public-key bytes rather than certificates, for
// catalogues of any size and shape: many targets, two targets with one key
// (a cross-signed certificate), keys that share their first bytes. The
// matcher reads nothing of a target but its key, so these compile exactly
// the patterns a certificate with that key would.
//
//   std::vector<Target> catalogue = testing::randomTargets(150, /*seed=*/3);
//   catalogue.push_back(testing::targetWithKey("twin", catalogue[0].publicKey));
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "matching/Bytes.h"
#include "matching/Target.h"

namespace vellum::testing {

// A target named `name` whose public key is `publicKey`; its certificate
// holds the key alone, at offset 0.
[[nodiscard]] Target targetWithKey(std::string name, Bytes publicKey);

// `count` targets named "synthetic N" with keys shaped like 2048-bit RSA
// keys (a PKCS #1 header, then pseudo-random bytes), the same for a given
// `seed`.
[[nodiscard]] std::vector<Target> randomTargets(std::size_t count, std::uint32_t seed);

// Targets whose patterns meet in every way a real catalogue allows:
// random keys (randomTargets), then after them, per group of eight:
//   +0  the key of the group's first random target (a cross-signed twin),
//   +1  the key of its second, so both twins of a pair may come first,
//   +2  the third's key up to two fragment bytes, so that their DER
//       patterns share a two-byte prefix and then differ,
//   +3  the fourth's key up to 30 fragment bytes: some base64 pieces equal,
//   +4  a key whose fragment opens with the fifth's first base64 piece, so
//       that the piece is a prefix of the DER pattern,
//   +5  the sixth's key but its last fragment byte: a 47-byte decoy,
//   +6  a key whose fragment is one byte repeated, so that its patterns
//       overlap themselves and its base64 pieces equal one another,
//   +7  the first's key once more: three targets with one key.
// `count` targets in all, at least 16; the same for a given `seed`.
[[nodiscard]] std::vector<Target> collidingTargets(std::size_t count, std::uint32_t seed);

// Where the DER pattern of every target starts in its key.
inline constexpr std::size_t kFragmentStart = 16;

}  // namespace vellum::testing
