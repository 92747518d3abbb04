// SPDX-License-Identifier: MIT
// What changed between two scans of the same folders. A copy is one finding
// of a certificate in a file, in one encoding; the same file, certificate
// and encoding at another offset is a copy that moved within its file (an
// edited bundle), not one that appeared. Shared by vellum-scan --compare
// and any view that compares a run with an earlier one.
//
// A comparison never claims more than both scans saw: a copy that one scan
// did not search for (another certificate, a file outside its roots, a
// member of an archive when it did not look inside archives) is "not
// compared", never "appeared" or "disappeared", and comparisonGaps() says
// in words what keeps the answer from being whole (a scan stopped or cut
// short, files it could not read, other certificates, other folders).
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
  // notCompared: found by one scan where the other did not search; its
  // offset on the side that did not find it is -1.
  enum class Kind { appeared, disappeared, moved, stayed, notCompared };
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

// What keeps the comparison of `before` with `after` from telling every
// change, one phrase each ("the newer scan was stopped or cut short before
// it ended", "the scans searched for other certificates: …"); empty when
// nothing does. A side with no scan at all (a host new to the fleet) has
// nothing to fall short of.
[[nodiscard]] std::vector<std::string> comparisonGaps(const std::vector<Run>& before, const std::vector<Run>& after);

// The run of `runs` that `run` is best compared with: of the same folder on
// the same machine, begun before it, the latest such; null when there is
// none. Valid while `runs` is unchanged.
[[nodiscard]] const Run* previousRunOf(const std::vector<Run>& runs, const Run& run);

}  // namespace vellum
