// SPDX-License-Identifier: MIT
// From a finding to the key or certificate around it: given the bytes
// around one finding, how much of its target they hold. Pure, so that the
// preview, which reads a window of a file again, and the archive scan,
// which still holds a member's bytes, answer alike.
#pragma once

#include <cstdint>
#include <limits>

#include "matching/Bytes.h"
#include "matching/Encoding.h"
#include "matching/Extent.h"
#include "matching/IndexRange.h"
#include "matching/Target.h"

namespace vellum {

// The bytes on each side of a finding that are looked at: more than any
// certificate's text needs, wrapped as PEM is, so that a window of this
// reach around a finding decides its extent.
inline constexpr std::int64_t kWideningReach = 8 * 1024;
// Where a window that decides an extent starts: a multiple of this, so that
// the preview's hex lines start with it.
inline constexpr std::int64_t kWideningAlignment = 16;

// The bytes around a finding at `offset` of `length` (both non-negative)
// that decide its extent: from kWideningReach in front of it, rounded down
// to kWideningAlignment, to kWideningReach behind it. The preview reads
// this window of a file again, and the archive scan keeps it of a member,
// so that both judge the same bytes. The end stops at the largest offset.
[[nodiscard]] constexpr IndexRange wideningWindow(std::int64_t offset, std::int64_t length) {
  const std::int64_t from = offset > kWideningReach ? offset - kWideningReach : 0;
  const std::int64_t room = std::numeric_limits<std::int64_t>::max() - offset;
  const std::int64_t behind = length + kWideningReach;
  return {from - from % kWideningAlignment, behind < room ? offset + behind : std::numeric_limits<std::int64_t>::max()};
}

// The outcome of widening: a range within the window and what it covers.
struct Widened {
  IndexRange range;
  Extent extent = Extent::fragment;

  friend bool operator==(const Widened&, const Widened&) = default;
};

// Widens `fragment`, a finding within `window`, to the whole certificate
// or the whole public key of `target` when the window's bytes around it
// are exactly those. A DER finding must sit 16 bytes into a copy of the
// key, and is widened further when the key sits in a copy of the
// certificate. A base64 finding is widened only to the certificate, whose
// base64 text must surround it with any whitespace (tab, LF, CR, space)
// between characters; the range then runs from the first to the last
// base64 character. Otherwise, for another encoding, and for a fragment
// that is not within the window, the result is `fragment` itself with
// Extent::fragment.
[[nodiscard]] Widened widenFinding(ByteView window, IndexRange fragment, const Target& target, Encoding encoding);

}  // namespace vellum
