// SPDX-License-Identifier: MIT
// --compare OLD NEW: what changed between two scans of the same folders.
// A copy is one finding of a certificate in a file, in one encoding; the
// same file, certificate and encoding at another offset is a copy that
// moved within its file (an edited bundle), not one that appeared. The
// answer, as an exit status, is whether anything appeared.
//
//   const RunChanges changes = compareRuns(oldRuns, newRuns);
//   if (changes.appeared() > 0) alert();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/DelimitedRow.h"
#include "cli/MergeForm.h"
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
// runs' hits, paired: equal offsets first, then the rest in offset order.
[[nodiscard]] RunChanges compareRuns(const std::vector<Run>& before, const std::vector<Run>& after);

struct RunsRead {
  std::vector<Run> runs;
  std::string error;  // why the file could not be read; empty when it could
};

// A run file, the --json output of a scan (runs one after another) or the
// --json-lines output of one.
[[nodiscard]] RunsRead readRunsFrom(const std::string& path);

// The changes in `format`: for a terminal, "+ path: certificate (DER at 10)"
// for an appeared copy, "-" for a disappeared one, "~" for a moved one
// (stayed copies are left out), then one line of counts.
[[nodiscard]] std::string changesText(const RunChanges& changes, MergeFormat format);

}  // namespace vellum
