// SPDX-License-Identifier: MIT
// The matcher, on every search path the CPU offers and fed in chunks with
// the scanner's carry, finds exactly what a naive search of the 40 patterns
// finds: the first occurrence per target and encoding.
//
// Input: two bytes choose the chunk size (1 to 4096), the rest is the
// buffer, except that 0xFE k inserts pattern k (k < 40), the same pattern
// cut by one byte (40 <= k < 80), or a literal 0xFE (otherwise), so that
// planted and truncated patterns are common.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "matching/Matcher.h"

namespace {

using vellum::Bytes;
using vellum::ByteView;
using vellum::Location;
using vellum::Match;
using vellum::Matcher;
using vellum::MatchResults;

const Matcher& matcher() {
  static const Matcher instance(vellum::Target::all());
  return instance;
}

Bytes decode(const std::uint8_t* data, std::size_t size) {
  const auto& patterns = matcher().patterns();
  Bytes buffer;
  for (std::size_t index = 0; index < size; ++index) {
    if (data[index] != 0xFE || index + 1 == size) {
      buffer.push_back(data[index]);
      continue;
    }
    const std::size_t choice = data[++index];
    if (choice < 2 * patterns.size()) {
      const Bytes& bytes = patterns[choice % patterns.size()].bytes;
      const std::size_t length = choice < patterns.size() ? bytes.size() : bytes.size() - 1;
      buffer.insert(buffer.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    } else {
      buffer.push_back(0xFE);
    }
  }
  return buffer;
}

MatchResults naiveSearch(const Bytes& buffer) {
  std::vector<std::pair<Match, Location>> first;
  for (const auto& pattern : matcher().patterns()) {
    const auto at = std::search(buffer.begin(), buffer.end(), pattern.bytes.begin(), pattern.bytes.end());
    if (at == buffer.end()) continue;
    const Location location{at - buffer.begin(), static_cast<std::int64_t>(pattern.bytes.size())};
    auto known = std::find_if(first.begin(), first.end(), [&](const auto& entry) { return entry.first == pattern.match; });
    if (known == first.end()) {
      first.emplace_back(pattern.match, location);
    } else if (location.offset < known->second.offset) {
      known->second = location;
    }
  }
  MatchResults results;
  for (const auto& [match, location] : first) results.insert(match, location);
  return results;
}

// Searches `buffer` as the file scanner reads a file: chunks of `chunk`
// bytes, each searched behind the last overlap() bytes of the one before.
MatchResults chunkedSearch(Matcher::Path path, const Bytes& buffer, std::size_t chunk) {
  const auto overlap = static_cast<std::size_t>(matcher().overlap());
  Bytes window(overlap + chunk);
  MatchResults results;
  std::int64_t base = 0;
  std::size_t carry = 0;
  for (std::size_t read = 0; read < buffer.size();) {
    const std::size_t count = std::min(chunk, buffer.size() - read);
    std::memcpy(window.data() + carry, buffer.data() + read, count);
    read += count;
    const std::size_t valid = carry + count;
    matcher().matchesVia(path, ByteView(window.data(), valid), base, results);
    const std::size_t kept = std::min(valid, overlap);
    base += static_cast<std::int64_t>(valid - kept);
    std::memmove(window.data(), window.data() + valid - kept, kept);
    carry = kept;
  }
  return results;
}

bool same(const MatchResults& a, const MatchResults& b) {
  if (a.size() != b.size()) return false;
  bool equal = true;
  a.forEach([&](const Match& match, const Location& location) { equal &= b.find(match) == location; });
  return equal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = 1 + ((data[0] << 8 | data[1]) % 4096);
  const Bytes buffer = decode(data + 2, size - 2);
  const MatchResults expected = naiveSearch(buffer);

  for (const Matcher::Path path : Matcher::availablePaths()) {
    MatchResults whole;
    matcher().matchesVia(path, buffer, 0, whole);
    if (!same(whole, expected)) std::abort();
    if (!same(chunkedSearch(path, buffer, chunk), expected)) std::abort();
  }
  return 0;
}
