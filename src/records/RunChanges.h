// SPDX-License-Identifier: MIT
// What changed between two scans of the same folders. A copy is one finding
// of a certificate in a file, in one encoding; the same file, certificate
// and encoding at another offset is a copy that moved within its file (an
// edited bundle), not one that appeared. Shared by vellum-scan --compare
// and any view that compares a run with an earlier one.
//
//   const RunChanges changes = compareRuns(oldRuns, newRuns);
//   if (changes.count(CopyChange::Kind::appeared) > 0) alert();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/Run.h"

namespace vellum {

struct CopyChange {
  enum class Kind { appeared, disappeared, moved, stayed };
  Kind kind = Kind::stayed;
  std::string path;  // the file's real bytes
  std::string certificate;
  Encoding encoding = Encoding::der;
  std::int64_t oldOffset = -1;  // -1 for a copy that appeared
  std::int64_t newOffset = -1;  // -1 for a copy that disappeared
};

[[nodiscard]] std::string_view rawValue(CopyChange::Kind kind);

struct RunChanges {
  std::vector<CopyChange> changes;  // in path order, then certificate, encoding and offset
  [[nodiscard]] std::int64_t count(CopyChange::Kind kind) const;
};

// The copies of `before` and `after`, each taken as one set over all its
// runs' hits (a copy reported by two overlapping roots is one copy),
// paired: equal offsets stayed, the rest moved in offset order, and what is
// left over appeared or disappeared.
[[nodiscard]] RunChanges compareRuns(const std::vector<Run>& before, const std::vector<Run>& after);

// The run of `runs` that `run` is best compared with: of the same folder on
// the same machine, begun before it, the latest such; null when there is
// none. Valid while `runs` is unchanged.
[[nodiscard]] const Run* previousRunOf(const std::vector<Run>& runs, const Run& run);

}  // namespace vellum
