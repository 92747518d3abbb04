// SPDX-License-Identifier: MIT
// The per-file results map of the matcher: Match -> Location, first
// occurrence only.
//
//   MatchResults results;
//   matcher.matches(chunk, fileOffset, results);
//   if (auto location = results.find({0, Encoding::der})) { ... }
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "matching/Location.h"
#include "matching/Match.h"

namespace vellum {

// Behaves as a map that holds at most one location per Match and whose
// entries are only ever added, never replaced or removed. Stored as a small
// array indexed by (target, encoding): a file scan creates one per file, and
// an empty one allocates nothing.
class MatchResults {
 public:
  // The location recorded for `match`, if any.
  [[nodiscard]] std::optional<Location> find(const Match& match) const {
    const std::size_t slot = slotOf(match);
    if (slot >= slots_.size()) return std::nullopt;
    return slots_[slot];
  }

  [[nodiscard]] bool contains(const Match& match) const { return find(match).has_value(); }

  // Records `location` for `match` unless an entry exists already; returns
  // whether it was added. A negative target index is never recorded.
  bool insert(const Match& match, const Location& location) {
    if (match.target < 0) return false;
    const std::size_t slot = slotOf(match);
    if (slot >= slots_.size()) slots_.resize(slot + 1);
    if (slots_[slot]) return false;
    slots_[slot] = location;
    ++count_;
    return true;
  }

  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }

  // Calls `visit(match, location)` for every entry, by target and then
  // encoding (base64 before der).
  template <typename Visitor>
  void forEach(Visitor&& visit) const {
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
      if (!slots_[slot]) continue;
      const Match match{static_cast<std::int64_t>(slot / 2),
                        slot % 2 == 0 ? Encoding::base64 : Encoding::der};
      visit(match, *slots_[slot]);
    }
  }

 private:
  static std::size_t slotOf(const Match& match) {
    return static_cast<std::size_t>(match.target) * 2 + (match.encoding == Encoding::der ? 1 : 0);
  }

  std::vector<std::optional<Location>> slots_;
  std::size_t count_ = 0;
};

}  // namespace vellum
