// SPDX-License-Identifier: MIT
// --compare OLD NEW: reads the two scans from whatever form they were kept
// in and prints what changed (records/RunChanges.h). The answer, as an exit
// status, is whether anything appeared.
//
//   const RunChanges changes = compareRuns(readRunsFrom(old).runs, readRunsFrom(now).runs);
//   console.out(changesText(changes, MergeFormat::table));
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/DelimitedRow.h"
#include "cli/merge/MergeForm.h"
#include "records/Run.h"
#include "records/RunChanges.h"

namespace vellum {

struct RunsRead {
  std::vector<Run> runs;
  std::string error;  // why the file could not be read; empty when it could
};

// A run file, the --json output of a scan (runs one after another) or the
// --json-lines output of one.
[[nodiscard]] RunsRead readRunsFrom(const std::string& path);

// The changes in `format`: for a terminal, "+ path: certificate (DER at 10)"
// for an appeared copy, "-" for a disappeared one, "~" for a moved one,
// "?" for one that the other scan did not search for (stayed copies are
// left out), then one line of counts.
[[nodiscard]] std::string changesText(const RunChanges& changes, MergeFormat format);

}  // namespace vellum
