// SPDX-License-Identifier: MIT
// --format sarif: the scan's findings as a SARIF 2.1.0 log, the form CI
// pipelines and code hosting read. One rule per certificate searched for,
// named by its SHA-256 fingerprint; one result per finding, with its file
// relative to the root scanned and its byte offset and length. A finding
// inside an archive points at the archive and names the member in its
// message: the offset is the member's, which no viewer of the archive
// could place.
//
//   console.out(sarifLog(runs, *targets, VELLUM_VERSION));
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "matching/Target.h"
#include "records/Run.h"

namespace vellum {

// One SARIF run per scanned root, in one log, ending in a newline.
[[nodiscard]] std::string sarifLog(const std::vector<Run>& runs, const std::vector<Target>& targets, std::string_view version);

}  // namespace vellum
