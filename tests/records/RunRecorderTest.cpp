// SPDX-License-Identifier: MIT
#include "records/RunRecorder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vellum {
namespace {

using namespace std::chrono;

TEST(RunRecorder, BeginMakesAFreshRunStartedNow) {
  RunRecorder first;
  RunRecorder second;
  const auto before = Run::Clock::now();
  const vellum::Run run = first.begin("/srv/data");
  const auto after = Run::Clock::now();

  EXPECT_NE(run.id, Uuid());
  EXPECT_NE(run.id, second.begin("/srv/data").id);
  EXPECT_EQ(run.root, "/srv/data");
  EXPECT_GE(run.started, before);
  EXPECT_LE(run.started, after);
  EXPECT_EQ(run.duration, 0);
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.files, 0);
  EXPECT_EQ(run.unreadable, 0);
  EXPECT_TRUE(run.hits.empty());
}

// The duration is measured from begin() on the steady clock, never from
// `started`: a system clock set back or forward during a scan must not
// change it.
TEST(RunRecorder, DurationRunsFromBeginNotFromTheStartedDate) {
  RunRecorder recorder;
  vellum::Run run = recorder.begin("/");
  run.started -= hours(24 * 365);  // as if the system clock had jumped
  recorder.finish(run, false);
  EXPECT_GE(run.duration, 0);
  EXPECT_LT(run.duration, 3600) << "measured from the date, not from begin()";

  const double first = run.duration;
  recorder.finish(run, false);
  EXPECT_GE(run.duration, first);
}

TEST(RunRecorder, StoppedOnceStaysStoppedAndCountsAreTaken) {
  const struct {
    bool markedBefore;
    bool stoppedAtFinish;
    bool expected;
  } cases[] = {{false, false, false}, {false, true, true}, {true, false, true}, {true, true, true}};
  for (const auto& test : cases) {
    RunRecorder recorder;
    vellum::Run run = recorder.begin("/");
    run.stopped = test.markedBefore;
    RunRecorder::takeCounts(run, 12, 3);
    recorder.finish(run, test.stoppedAtFinish);
    EXPECT_EQ(run.stopped, test.expected) << test.markedBefore << test.stoppedAtFinish;
    EXPECT_EQ(run.files, 12);
    EXPECT_EQ(run.unreadable, 3);
  }
}

}  // namespace
}  // namespace vellum
