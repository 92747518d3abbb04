// SPDX-License-Identifier: MIT
// A run too large for the store to read back is refused at its save, never
// reported saved and then skipped unread at the next start.
#include "history/History.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "history/RunJson.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

TEST(HistoryLargeRun, ARunTheStoreWouldNotReadBackIsRefusedAndNothingIsWritten) {
  testing::TempTree tree;
  const History history(tree.path("Runs"));
  vellum::Run run;
  run.root = "/srv";
  // Long paths, so that the file passes the cap with few hits.
  const std::string folder = "/srv/" + std::string(4000, 'd') + "/";
  const Found found{"AAA Certificate Services", Encoding::der, 4096, 48};
  while (static_cast<std::int64_t>(run.hits.size()) * 4000 <= History::kMaxRunFileSize) {
    run.hits.push_back(Hit{folder + std::to_string(run.hits.size()), {found}});
  }
  ASSERT_GT(static_cast<std::int64_t>(writeRunJson(run).size()), History::kMaxRunFileSize);
  EXPECT_EQ(history.save(run), std::make_error_code(std::errc::file_too_large));
  EXPECT_FALSE(std::filesystem::exists(tree.path("Runs") / (run.id.toString() + ".json")));

  // Just under the cap, it saves and loads back.
  run.hits.resize(run.hits.size() / 2);
  ASSERT_FALSE(history.save(run));
  const std::vector<vellum::Run> loaded = history.load();
  ASSERT_EQ(loaded.size(), 1U);
  EXPECT_EQ(loaded.front().hits.size(), run.hits.size());
}

}  // namespace
}  // namespace vellum
