// SPDX-License-Identifier: MIT
// --format sarif: the scan's findings as a SARIF 2.1.0 log, the form CI
// pipelines and code hosting read. One rule per certificate searched for,
// named by its SHA-256 fingerprint; one result per finding, with its file
// relative to the root scanned, its byte offset and length, and for a copy
// held as text its line and column. A finding inside an archive points at
// the archive, where viewers can place it, and names the member in its
// message; a related location gives the offset in the member, a nested
// artifact of the archive (parentIndex). Each result carries a partial
// fingerprint of its certificate, file, steps and form, so that code
// hosting tells one copy across scans even when it moves within its file.
//
//   console.out(sarifLog(runs, outcomes, *targets, VELLUM_VERSION));
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/ExitStatus.h"
#include "matching/Target.h"
#include "records/Run.h"

namespace vellum {

// One SARIF run per scanned root, in one log, ending in a newline.
// `outcomes` holds what each run's root left for the exit status, in the
// same order (a missing one counts as complete): a run whose answer is not
// whole says executionSuccessful false, with a notification for each way
// it fell short. With `baseline`, an earlier scan of the same roots, each
// result carries its baselineState ("new", "unchanged", "updated" for a copy
// that moved within its file) and each copy gone since is a result marked
// "absent"; a copy one scan did not search for (RunChanges.h) is marked
// neither.
[[nodiscard]] std::string sarifLog(const std::vector<Run>& runs, const std::vector<RootOutcome>& outcomes,
                                   const std::vector<Target>& targets, std::string_view version,
                                   const std::vector<Run>* baseline = nullptr);

}  // namespace vellum
