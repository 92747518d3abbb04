// SPDX-License-Identifier: MIT
// --merge: one report from the --json-lines output of many hosts, as a
// fleet run (contrib/ansible) leaves it: a folder with one file per host.
//
//   MergeReport report = mergeResults("/srv/vellum-results");
//   std::cout << report.text;  // the table of copies, then one line per host
#pragma once

#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "records/Run.h"

namespace vellum {

struct MergeReport {
  std::string text;                  // the table, then the per-host summaries
  std::string errors;                // files or lines that could not be read, one a line
  std::vector<RootOutcome> outcomes; // one per summary object, and one per host left without any
  std::vector<Run> runs;             // one per summary object, its host set, for --save-to
};

// Reads every regular file in `folder` (in name order) as the --json-lines
// output of one host. The host is the "host" of its summary objects, or the
// file's name without extension when it has none. A file without a summary
// is a scan that never finished: its host counts as stopped. The findings
// before each summary become that root's run, with a new id.
[[nodiscard]] MergeReport mergeResults(const std::string& folder);

}  // namespace vellum
