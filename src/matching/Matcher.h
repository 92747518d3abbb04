// The certificate matching layer: the built-in targets, the 40 byte patterns
// compiled from their public keys, and a one-pass search of a buffer for all
// of them at once.
//
// The main design decision is a cheap reject: every buffer position is
// tested against a flat table of the patterns' two-byte prefixes, and only
// the rare position whose prefix is known goes on to a full comparison. A
// caller that searches a file in chunks keeps one MatchResults for the whole
// file and re-presents the last overlap() bytes of each chunk at the start
// of the next, so that an occurrence straddling a seam is still found.
//
//   const Matcher matcher(Target::all());
//   MatchResults results;
//   matcher.matches(chunk, /*at=*/fileOffsetOfChunk, results);
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "matching/Bytes.h"
#include "matching/Encoding.h"
#include "matching/Location.h"
#include "matching/Match.h"
#include "matching/MatchResults.h"
#include "matching/Target.h"

namespace vellum {

// An immutable set of patterns, built once and then only read; any number of
// threads may call matches() at once, each with its own results.
class Matcher {
 public:
  struct Pattern {
    Bytes bytes;  // the bytes that must occur in the file
    Match match;  // what an occurrence reports
  };

  // Compiles ten patterns per target, in target order: bytes 16..63 of the
  // public key (DER), then for shifts 0, 1, 2 the 60-character base64 text of
  // the 45 fragment bytes from the shift, cut into three 20-byte pieces.
  // Aborts on an empty list or a key shorter than 64 bytes.
  explicit Matcher(const std::vector<Target>& targets);

  [[nodiscard]] const std::vector<Pattern>& patterns() const { return patterns_; }

  // Indices of the patterns whose first two bytes, read big-endian, are
  // `key`, in ascending order; empty when no pattern starts so.
  [[nodiscard]] std::span<const std::int32_t> byPrefix(std::uint16_t key) const;

  // Whether some pattern starts with the two bytes `key` (big-endian).
  [[nodiscard]] bool hasPrefix(std::uint16_t key) const { return hasPrefix_[key] != 0; }

  // The longest pattern's length minus one: the bytes a chunked reader must
  // carry from one chunk into the next. 47 for the built-in catalogue.
  [[nodiscard]] std::int64_t overlap() const { return overlap_; }

  // Searches `region` (whose first byte is at file position `at`) for every
  // pattern and records in `into` the first occurrence of each Match not
  // already recorded. An absent, empty or one-byte region changes nothing;
  // an occurrence that runs past the region's end is not reported.
  void matches(ByteView region, std::int64_t at, MatchResults& into) const;

 private:
  std::vector<Pattern> patterns_;
  std::vector<std::uint8_t> hasPrefix_;       // 65,536 flags
  std::vector<std::uint16_t> prefixList_;     // 65,536 entries: 0, or 1 + index into prefixLists_
  std::vector<std::vector<std::int32_t>> prefixLists_;
  std::int64_t overlap_ = 0;
};

}  // namespace vellum
