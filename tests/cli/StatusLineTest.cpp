// SPDX-License-Identifier: MIT
#include "cli/StatusLine.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

// Digit grouping and durations are tested with the shared summary
// (tests/records/RunSummaryTest.cpp); here the command's fixed choices.
TEST(StatusLine, SummarisesAFinishedRun) {
  vellum::Run run;
  run.root = "/srv/www";
  run.files = 1234;
  run.duration = 5.2;
  run.hits = {{"/srv/www/a.pem", {}}, {"/srv/www/b.der", {}}, {"/srv/www/c.der", {}}};

  EXPECT_EQ(statusLine(run), "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 done in 0:00:05");

  run.unreadable = 1;
  run.stopped = true;
  EXPECT_EQ(statusLine(run), "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 1 unreadable \u00B7 stopped after 0:00:05");

  run.hits.clear();
  run.unreadable = 2000;
  EXPECT_EQ(statusLine(run), "/srv/www \u00B7 1,234 files \u00B7 0 found \u00B7 2,000 unreadable \u00B7 stopped after 0:00:05");
}

}  // namespace
}  // namespace vellum
