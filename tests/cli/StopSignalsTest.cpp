// SPDX-License-Identifier: MIT
// vellum-scan and its stop signals when its output cannot be written: the
// process must still end on SIGTERM or Ctrl-C, however full its pipes are.
#include "cli/StopSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "cli/ChildProcess.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::ChildProcess;
using testing::TempTree;

const std::string kProgram = VELLUM_SCAN_PATH;

// A tree with far more hits than the child's one-page output pipe holds,
// whether they are printed one per line or as one run in JSON.
class StopSignalsTest : public ::testing::Test {
 protected:
  static constexpr int kFiles = 300;

  StopSignalsTest() {
    const Bytes der = testing::derFragment(0);
    for (int index = 0; index < kFiles; ++index) {
      tree.file("d" + std::to_string(index / 100) + "/file-with-a-long-name-" + std::to_string(index) + ".der", der);
    }
  }

  TempTree tree;
};

// After the scan, the run is printed at once; with nobody reading, the
// child blocks on that write. The signals must act again by then.
TEST_F(StopSignalsTest, ASignalEndsTheCommandBlockedOnItsOutputAfterTheScan) {
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(number));
    ChildProcess child({kProgram, "--json", tree.root().string()});
    ASSERT_TRUE(child.waitUntilOutputFull());
    child.signal(number);
    EXPECT_EQ(child.wait(), 128 + number);
  }
}

// The notice of the first Ctrl-C goes to standard error; when that pipe is
// full, the watcher must not wait on it, or the second Ctrl-C is never taken.
TEST_F(StopSignalsTest, SecondCtrlCQuitsEvenWhenStandardErrorIsFull) {
  ChildProcess child({kProgram, tree.root().string()}, {}, ChildProcess::ErrorPipe::full);
  ASSERT_TRUE(child.waitUntilOutputFull());  // the scan is held in its first batch
  child.signal(SIGINT);
  ASSERT_TRUE(child.waitUntilTaken(SIGINT));
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(), 130);
}

}  // namespace
}  // namespace vellum
