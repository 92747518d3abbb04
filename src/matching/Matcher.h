// SPDX-License-Identifier: MIT
// The certificate matching layer: the targets, ten byte patterns compiled
// from each one's public key (40 for the built-in four), and a one-pass
// search of a buffer for all of them at once.
//
// The main design decision is a cheap reject: every buffer position is
// tested against a flat table of the patterns' two-byte prefixes, and only
// the rare position whose prefix is known goes on to a full comparison. In
// front of that table, vector prefilters skip most positions without looking
// at them one by one. With SSE4, AVX2 or NEON the search hashes four bytes
// every 16 and looks each sample up in a table of the patterns' windows;
// with AVX-512 it tests 64 positions at a time against the patterns' first
// bytes. Those filters are sized for the built-in catalogue; a larger one
// would make them pass nearly every position, so above 40 patterns (60 for
// the VBMI path) the vector paths sample instead with a table that grows
// with the catalogue and sets two bits per window. A prefilter only
// narrows, so every path reports exactly what the scalar loop reports,
// whatever the catalogue:
// patterns may share their first bytes or be equal (one key in two
// targets), and each target still gets its own first occurrence. The
// scalar loop stays as the reference and the fallback. Bytes that arrive in
// chunks are searched through BlockSearch.h, which keeps one MatchResults
// for them all and re-presents the last overlap() bytes of each chunk at
// the start of the next, so that an occurrence straddling a seam is still
// found.
//
//   const Matcher matcher(Target::all());
//   MatchResults results;
//   matcher.matches(chunk, /*at=*/fileOffsetOfChunk, results);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "matching/Bytes.h"
#include "matching/Encoding.h"
#include "matching/Location.h"
#include "matching/Match.h"
#include "matching/MatchResults.h"
#include "matching/Target.h"

namespace vellum {
namespace detail {
struct MatcherFilters;
}  // namespace detail

// An immutable set of patterns, built once and then only read; any number of
// threads may call matches() at once, each with its own results.
class Matcher {
 public:
  // The ways of running the search, from the plain reference loop to the
  // widest vector prefilter. All give identical results.
  enum class Path {
    scalar,      // the two-byte prefix table at every position
    sse,         // hash a four-byte sample every 16 bytes, four samples per vector (x86-64-v2)
    avx2,        // the same, eight samples per vector and one gather for their table bits
    avx512bw,    // prefilter every position on the patterns' first bytes, 64 at a time;
                 // for a larger catalogue, sample as avx2 does, sixteen per vector
    avx512vbmi,  // the same, with one exact byte lookup in place of two nibble ones
    neon,        // as sse, on 64-bit ARM
  };

  // The paths this CPU can run, scalar first and the fastest last. Decided
  // once per process; always holds scalar.
  [[nodiscard]] static std::span<const Path> availablePaths();

  // A short lower-case name for `path`: "scalar", "sse", "avx2",
  // "avx512bw", "avx512vbmi", "neon".
  [[nodiscard]] static std::string_view pathName(Path path);

  // The path named `name` (as pathName() gives it), or none.
  [[nodiscard]] static std::optional<Path> pathNamed(std::string_view name);

  // The path that matches() takes in this process: the one named by the
  // environment variable VELLUM_FORCE_MATCHER_PATH if it is set and not
  // empty, otherwise the last of availablePaths(). Read once, when the
  // program starts. A name that is not a path, or a path this CPU cannot
  // run, prints the available paths on stderr and ends the process with
  // status 2 there and then: running another path than the one asked for
  // would make every measurement taken with it wrong.
  [[nodiscard]] static Path preferredPath();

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

  // The longest pattern's length minus one: the bytes a chunked reader must
  // carry from one chunk into the next. 47 for the built-in catalogue.
  [[nodiscard]] std::int64_t overlap() const { return overlap_; }

  // Searches `region` (whose first byte is at file position `at`) for every
  // pattern and records in `into` the first occurrence of each Match not
  // already recorded. An absent, empty or one-byte region changes nothing;
  // an occurrence that runs past the region's end is not reported.
  // Uses path(), the fastest available path.
  void matches(ByteView region, std::int64_t at, MatchResults& into) const { matchesVia(path_, region, at, into); }

  // As matches(), by the given path, for tests and benchmarks. `path` must
  // be one of availablePaths(); any other aborts rather than run
  // instructions the CPU lacks.
  void matchesVia(Path path, ByteView region, std::int64_t at, MatchResults& into) const;

  // The path matches() takes: preferredPath(), or scalar when some pattern
  // is too short for the prefilters.
  [[nodiscard]] Path path() const { return path_; }

 private:
  // Runs a vector path: its prefilter kernel block by block, each listed
  // position through checkPosition, and the edges through checkRange.
  void matchesFiltered(Path path, const std::uint8_t* bytes, std::size_t size, std::int64_t at,
                       MatchResults& into) const;

  // Whether `path` samples with the WideGramTable: above 40 patterns, or
  // above 60 for the VBMI path, whose BucketMasks stay sharp longer.
  [[nodiscard]] bool samplesWide(Path path) const;

  // Runs a sampled path: its kernel block by block over the samples, with
  // the GramTable or, for a large catalogue, the WideGramTable, and each
  // hit's positions through checkPosition.
  void matchesSampled(Path path, const std::uint8_t* bytes, std::size_t size, std::int64_t at,
                      MatchResults& into) const;

  // Records every pattern that starts at `position` (which must be below
  // size - 1), in byPrefix order, unless its Match is recorded already or
  // it runs past `size`. The one step every path shares.
  void checkPosition(const std::uint8_t* bytes, std::size_t size, std::size_t position, std::int64_t at,
                     MatchResults& into) const;

  // Searches positions [from, to) below size - 1 one by one: the scalar
  // path, and the vector paths' bytes before their first step and after
  // their last.
  void checkRange(const std::uint8_t* bytes, std::size_t size, std::size_t from, std::size_t to, std::int64_t at,
                  MatchResults& into) const;

  std::vector<Pattern> patterns_;
  std::vector<std::uint8_t> hasPrefix_;       // 65,536 flags
  std::vector<std::uint16_t> prefixList_;     // 65,536 entries: where hasPrefix_ is set, an index into prefixLists_
  std::vector<std::vector<std::int32_t>> prefixLists_;
  std::int64_t overlap_ = 0;
  // The vector paths' tables (detail/MatcherFilters.h): shared, since they
  // are only read once built, so that copies of a Matcher cost nothing.
  std::shared_ptr<const detail::MatcherFilters> filters_;
  bool filtersUsable_ = false;  // whether the vector paths may run
  Path path_ = Path::scalar;
};

}  // namespace vellum
