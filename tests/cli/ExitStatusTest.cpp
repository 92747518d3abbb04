// SPDX-License-Identifier: MIT
#include "cli/ExitStatus.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

// Checks how the outcomes of several roots become one exit status and one explanation. A failed
// save or failed output means trouble even when something was found; otherwise one find settles
// the answer, and only without a find does an incomplete root turn "nothing found" into trouble.
// The explanation is filled only in that last case.
TEST(ExitStatus, OneAnswerForAllRoots) {
  const RootOutcome found{"/a", 2, 0, false, false};
  const RootOutcome clean{"/b", 0, 0, false, false};
  const RootOutcome stopped{"/c", 0, 0, true, false};
  // The unreadable root is also counted as 1 unreadable item, yet the message must say only that
  // the root could not be read, not give the count as for "/e".
  const RootOutcome missing{"/d", 0, 1, false, true};
  const RootOutcome unreadable{"/e", 0, 3, false, false};
  // The sixth value counts archives not fully searched; the other outcomes leave it out and get
  // zero.
  const RootOutcome bomb{"/f", 0, 0, false, false, 1};
  const struct {
    std::vector<RootOutcome> roots;
    bool saveFailed;
    bool outputFailed;
    int status;
    std::string incomplete;
  } cases[] = {
      {{found}, false, false, kExitFound, ""},
      {{clean, found, stopped, missing}, false, false, kExitFound, ""},
      {{clean}, false, false, kExitNothingFound, ""},
      {{clean, clean}, false, false, kExitNothingFound, ""},
      {{clean, stopped}, false, false, kExitTrouble, "vellum-scan: nothing found, but not a complete answer: /c: was stopped before the scan ended\n"},
      {{missing}, false, false, kExitTrouble, "vellum-scan: nothing found, but not a complete answer: /d: could not be read\n"},
      {{unreadable}, false, false, kExitTrouble,
       "vellum-scan: nothing found, but not a complete answer: /e: 3 files or folders could not be read (--show-unreadable names them)\n"},
      {{bomb}, false, false, kExitTrouble, "vellum-scan: nothing found, but not a complete answer: /f: 1 archive was not fully searched (--show-unreadable names them)\n"},
      {{found, bomb}, false, false, kExitFound, ""},
      {{found}, true, false, kExitTrouble, ""},
      {{found}, false, true, kExitTrouble, ""},
      {{clean}, true, false, kExitTrouble, ""},
  };
  for (const auto& c : cases) {
    const ExitVerdict verdict = exitVerdict(c.roots, c.saveFailed, c.outputFailed);
    EXPECT_EQ(verdict.status, c.status);
    EXPECT_EQ(verdict.incomplete, c.incomplete);
  }
}

}  // namespace
}  // namespace vellum
