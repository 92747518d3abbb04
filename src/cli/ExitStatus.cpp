// SPDX-License-Identifier: MIT
#include "cli/ExitStatus.h"

#include "records/RunSummary.h"

namespace vellum {

// Decides the status in a fixed order. A failed save or write gives 2 even when copies were found;
// otherwise one copy under any root gives 0, whatever the other roots left unread. Only when
// nothing was found does it ask incompleteReason about each root, and any reason turns 1 into 2.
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
    const std::string reason = incompleteReason(root);
    if (reason.empty()) continue;
    // Only this command's own option can name them; a merge's reader has
    // no such option.
    const bool named = !root.rootUnreadable && !root.stopped && (root.unreadable > 0 || root.notFullySearched > 0);
    verdict.incomplete += "vellum-scan: nothing found, but not a complete answer: " + root.root + ": " + reason +
                          (named ? " (--show-unreadable names them)" : "") + "\n";
  }
  // Two roots with nothing found, one of them stopped, give one line in incomplete and status 2.
  verdict.status = verdict.incomplete.empty() ? kExitNothingFound : kExitTrouble;
  return verdict;
}

// Returns the first reason that applies, the broadest first, so counts appear only for a root that
// was readable and not stopped. One unreadable entry gives "1 file or folder could not be read".
std::string incompleteReason(const RootOutcome& root) {
  if (root.rootUnreadable) return "could not be read";
  if (root.stopped) return "was stopped before the scan ended";
  if (root.unreadable > 0) {
    return groupedDigits(root.unreadable) + (root.unreadable == 1 ? " file or folder" : " files or folders") +
           " could not be read";
  }
  if (root.notFullySearched > 0) {
    return groupedDigits(root.notFullySearched) + (root.notFullySearched == 1 ? " archive was" : " archives were") +
           " not fully searched";
  }
  return {};
}

}  // namespace vellum
