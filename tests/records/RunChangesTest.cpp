// SPDX-License-Identifier: MIT
#include "records/RunChanges.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

vellum::Run runAt(std::string root, std::string host, int day, std::vector<Hit> hits = {}) {
  vellum::Run run;
  run.id = Uuid::random();
  run.root = std::move(root);
  run.host = std::move(host);
  run.started = vellum::Run::Clock::from_time_t(1797206400 + day * 86400);
  run.hits = std::move(hits);
  return run;
}

// The run to compare with: same folder, same machine, the latest before.
TEST(RunChanges, ThePreviousRunIsTheLatestEarlierOneOfTheSameFolderAndMachine) {
  const std::vector<vellum::Run> runs = {runAt("/srv", "", 9), runAt("/srv", "", 5), runAt("/srv", "web1", 4), runAt("/opt", "", 4),
                                 runAt("/srv", "", 3), runAt("/srv", "", 11)};
  EXPECT_EQ(previousRunOf(runs, runs[0]), &runs[1]);
  EXPECT_EQ(previousRunOf(runs, runs[1]), &runs[4]);
  EXPECT_EQ(previousRunOf(runs, runs[4]), nullptr);  // the first of its folder
  EXPECT_EQ(previousRunOf(runs, runs[2]), nullptr);  // another machine's folder
  EXPECT_EQ(previousRunOf(runs, runs[5]), &runs[0]);
}

// Two overlapping roots report one copy twice: it is still one copy.
TEST(RunChanges, ACopyReportedByTwoRootsIsOneCopy) {
  const Hit hit{"/srv/a.pem", {{"AAA Certificate Services", Encoding::der, 5, 48}}};
  const RunChanges changes = compareRuns({runAt("/srv", "", 1, {hit})}, {runAt("/", "", 2, {hit}), runAt("/srv", "", 2, {hit})});
  ASSERT_EQ(changes.changes.size(), 1U);
  EXPECT_EQ(changes.changes[0].kind, CopyChange::Kind::stayed);
}

}  // namespace
}  // namespace vellum
