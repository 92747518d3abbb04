// SPDX-License-Identifier: MIT
#include "cli/ExitStatus.h"

#include "records/RunSummary.h"

namespace vellum {

ExitVerdict exitVerdict(const std::vector<RootOutcome>& roots, bool saveFailed, bool outputFailed) {
  ExitVerdict verdict;
  bool found = false;
  for (const RootOutcome& root : roots) found = found || root.found > 0;
  if (saveFailed || outputFailed) {
    verdict.status = kExitTrouble;
    return verdict;
  }
  if (found) {
    verdict.status = kExitFound;
    return verdict;
  }
  for (const RootOutcome& root : roots) {
    std::string reason;
    if (root.rootUnreadable) {
      reason = "could not be read";
    } else if (root.stopped) {
      reason = "was stopped before the scan ended";
    } else if (root.unreadable > 0) {
      reason = groupedDigits(root.unreadable) + (root.unreadable == 1 ? " file or folder" : " files or folders") +
               " could not be read (--show-unreadable names them)";
    } else if (root.notFullySearched > 0) {
      reason = groupedDigits(root.notFullySearched) +
               (root.notFullySearched == 1 ? " archive was" : " archives were") + " not fully searched";
    }
    if (!reason.empty()) verdict.incomplete += "vellum-scan: nothing found, but not a complete answer: " + root.root + ": " + reason + "\n";
  }
  verdict.status = verdict.incomplete.empty() ? kExitNothingFound : kExitTrouble;
  return verdict;
}

}  // namespace vellum
