// SPDX-License-Identifier: MIT
#include "matching/Widening.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "matching/Base64.h"

namespace vellum {
namespace {

// The DER pattern is the key from this byte on, so a DER finding inside a
// copy of the key starts this far into it.
constexpr std::int64_t kKeyLead = 16;

// Whether `window` holds all of `expected` from `at` on.
bool holds(ByteView window, std::int64_t at, ByteView expected) {
  // Must come before the unsigned subtraction below, which would wrap for a negative or too large
  // `at`. An `at` equal to the window's size passes and leaves zero bytes available.
  if (at < 0 || at > static_cast<std::int64_t>(window.size())) return false;
  const auto available = window.size() - static_cast<std::size_t>(at);
  // The length test comes first because std::equal reads expected.size() bytes of the window
  // without a bound of its own.
  return available >= expected.size() &&
         std::equal(expected.begin(), expected.end(), window.begin() + static_cast<std::ptrdiff_t>(at));
}

// Works backwards from the fragment. With fragment.lower 1000 the key must start at 984, and with
// a keyOffset of 300 the certificate at 684. Each start may come out negative when the window
// begins too late.
Widened widenDer(ByteView window, IndexRange fragment, const Target& target) {
  const std::int64_t key = fragment.lower - kKeyLead;
  if (key < 0 || !holds(window, key, target.publicKey)) return {fragment, Extent::fragment};
  const std::int64_t certificate = key - target.keyOffset;
  // A certificate cut off by the window or differing in any byte still leaves the key, already
  // matched in full, as the answer.
  if (certificate >= 0 && holds(window, certificate, target.certificate)) {
    return {{certificate, certificate + static_cast<std::int64_t>(target.certificate.size())}, Extent::certificate};
  }
  return {{key, key + static_cast<std::int64_t>(target.publicKey.size())}, Extent::publicKey};
}

bool isWhitespace(std::uint8_t byte) { return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' '; }

Widened widenBase64(ByteView window, IndexRange fragment, const Target& target) {
  const Widened unchanged{fragment, Extent::fragment};
  const std::string encoded = encodeBase64(target.certificate);
  const auto first = window.begin() + static_cast<std::ptrdiff_t>(fragment.lower);
  const auto last = window.begin() + static_cast<std::ptrdiff_t>(fragment.upper);
  // Finds where in the certificate's text the fragment lies. It has to occur there as one unbroken
  // run; whitespace is passed over only outside the fragment.
  const auto found = std::search(encoded.begin(), encoded.end(), first, last,
                                 [](char character, std::uint8_t byte) { return static_cast<std::uint8_t>(character) == byte; });
  if (found == encoded.end()) return unchanged;
  const auto encodedStart = static_cast<std::int64_t>(found - encoded.begin());
  const std::int64_t encodedEnd = encodedStart + fragment.length();

  // Walk outwards from the fragment, matching the rest of the certificate's
  // text character by character and passing over whitespace in between.
  std::int64_t start = fragment.lower;
  // The index is signed so that the loop can end below zero; a fragment at the very start of the
  // text skips it.
  for (std::int64_t character = encodedStart - 1; character >= 0; --character) {
    std::int64_t at = start - 1;
    while (at >= 0 && isWhitespace(window[static_cast<std::size_t>(at)])) --at;
    if (at < 0 || window[static_cast<std::size_t>(at)] != static_cast<std::uint8_t>(encoded[static_cast<std::size_t>(character)])) {
      return unchanged;
    }
    // Moves only onto a matched character, so whitespace in front of the first one stays outside
    // the range. For text QUJDREVG wrapped after four characters, a fragment REVG at 5 skips the
    // line feed at 4 and moves start to 3.
    start = at;
  }
  std::int64_t end = fragment.upper;
  const auto windowSize = static_cast<std::int64_t>(window.size());
  for (auto character = static_cast<std::size_t>(encodedEnd); character < encoded.size(); ++character) {
    std::int64_t at = end;
    while (at < windowSize && isWhitespace(window[static_cast<std::size_t>(at)])) ++at;
    if (at >= windowSize || window[static_cast<std::size_t>(at)] != static_cast<std::uint8_t>(encoded[character])) {
      return unchanged;
    }
    end = at + 1;
  }
  return {{start, end}, Extent::certificate};
}

}  // namespace

Widened widenFinding(ByteView window, IndexRange fragment, const Target& target, Encoding encoding) {
  // Both helpers turn these bounds into iterators and indices unchecked, so they rely on this
  // test.
  const bool inWindow = 0 <= fragment.lower && fragment.lower <= fragment.upper &&
                        fragment.upper <= static_cast<std::int64_t>(window.size());
  if (!inWindow) return {fragment, Extent::fragment};
  switch (encoding) {
    case Encoding::der: return widenDer(window, fragment, target);
    case Encoding::base64: return widenBase64(window, fragment, target);
  }
  return {fragment, Extent::fragment};
}

}  // namespace vellum
