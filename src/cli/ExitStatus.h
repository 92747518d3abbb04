// SPDX-License-Identifier: MIT
// The exit status of vellum-scan, one answer for all its roots:
//   0  at least one copy was found
//   1  none was found, and every file under every root was read
//   2  a usage error, a failed save or output that could not be written;
//      or none was found but the answer is not complete
// "Not found" is only worth a 1 when the scan saw everything: a stopped
// scan, a root that could not be read or an unreadable file leaves the
// question open, and a script must not take that for a clean bill.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellum {

inline constexpr int kExitFound = 0;
inline constexpr int kExitNothingFound = 1;
inline constexpr int kExitTrouble = 2;

// What one root's scan left for the exit status.
struct RootOutcome {
  std::string root;              // as printed
  std::int64_t found = 0;        // files with a copy
  std::int64_t unreadable = 0;   // files and folders that could not be read
  bool stopped = false;          // stopped before the walk ended, or never begun
  bool rootUnreadable = false;   // the root itself could not be read
  std::int64_t notFullySearched = 0;  // archives not fully searched (-z)
};

struct ExitVerdict {
  int status = kExitNothingFound;
  // Why nothing found is no answer, one line per root at fault, each ending
  // in a newline; empty unless status is 2 for that reason.
  std::string incomplete;
};

// The status for the roots' outcomes, given whether a save or a write to
// standard output failed. The command and --merge (for each host, and for
// the fleet) both answer with this one rule.
[[nodiscard]] ExitVerdict exitVerdict(const std::vector<RootOutcome>& roots, bool saveFailed, bool outputFailed);

// Why `root` leaves "nothing found" open, in words that follow its name
// ("was stopped before the scan ended"); empty when it does not. It names
// no option: the command's own message adds which one lists the files.
[[nodiscard]] std::string incompleteReason(const RootOutcome& root);

}  // namespace vellum
