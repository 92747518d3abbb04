// SPDX-License-Identifier: MIT
// A host's answer, decided by the command's own exit rule (exitVerdict) on
// the roots its output reports, together with what the controller recorded:
// the exit status the command gave, or that it never ran.
//
//   const HostVerdict verdict = judgeHost(result);
//   line += verdict.meaning;  // "2: not a complete answer (web1:/srv was stopped before the scan ended)"
#pragma once

#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/merge/HostResult.h"

namespace vellum {

struct HostVerdict {
  int status = kExitNothingFound;
  std::string meaning;               // the status, a colon and what it means for this host
  std::vector<RootOutcome> outcomes; // what the host adds to the fleet's exit status
};

// Applies to `result` what its status and standard error files say (the
// command's exit status, "unreachable", "failed"), then judges it.
void applyRecordedStatus(HostResult& result, const std::string& status, const std::string& errors);

[[nodiscard]] HostVerdict judgeHost(const HostResult& result);

}  // namespace vellum
