// SPDX-License-Identifier: MIT
// The one-line summary of a finished run, in the words of the desktop app's
// status line (records/RunSummary.h, shared by both), so that a script's log
// and the app describe a run alike:
//
//   /srv · 1,234 files · 3 found · 2 unreadable · done in 0:00:05
#pragma once

#include <string>

#include "records/Run.h"
#include "records/RunSummary.h"

namespace vellum {

// The summary of a finished run: root, files, found, unreadable (only when
// at least 1), then "done in" or "stopped after" and the duration, digits
// grouped with ",".
[[nodiscard]] std::string statusLine(const Run& run);

}  // namespace vellum
