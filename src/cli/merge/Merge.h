// SPDX-License-Identifier: MIT
// --merge: one report from the --json-lines output of many hosts, as a
// fleet run (contrib/ansible) leaves it: a folder with files per inventory
// host (ResultsFolder.h). Hosts are read one at a time and their copies
// handed to the chosen form as they are read, so memory holds one host's
// runs (only when they are to be saved) and a line per host, never the
// fleet's copies.
//
//   const MergeSummary summary = mergeResults("/srv/vellum-results", settings, write, nullptr);
//   return exitVerdict(summary.outcomes, false, false).status;
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/merge/MergeForm.h"
#include "records/Run.h"

namespace vellum {

struct MergeSummary {
  std::vector<RootOutcome> outcomes;  // every host's, for the fleet's exit status
  std::vector<std::string> problems;  // what could not be read, in the order met, each a line for standard error
  std::int64_t appeared = 0;          // copies new since the baseline, on all hosts
  // Hosts whose comparison with the baseline cannot tell every change
  // (comparisonGaps()), each named in `errors`.
  std::int64_t incompleteComparisons = 0;
};

// Called with each host's runs, one per root it began (an unfinished one
// marked stopped), each with an id that depends only on the host, the root
// and its start, so that saving a merge twice writes the same run files.
using MergedRunsSink = std::function<void(std::vector<Run>&&)>;

// Merges the results in `folder`, writing the form `settings` asks for
// through `write`. `onRuns` may be empty. With a `baseline` folder of
// earlier results, each host's copies are compared with its copies there.
[[nodiscard]] MergeSummary mergeResults(const std::string& folder, const MergeFormSettings& settings,
                                        const MergeForm::Write& write, const MergedRunsSink& onRuns,
                                        const std::string& baseline = {});

// The id of a merged run: a name-based UUID of the host, the root, when it
// started and its place among the host's roots.
[[nodiscard]] Uuid mergedRunId(const std::string& host, const Run& run, std::size_t index);

}  // namespace vellum
