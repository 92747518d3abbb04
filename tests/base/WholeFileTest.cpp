// SPDX-License-Identifier: MIT
// Reading a whole file under a cap: what is read, and the answer for each
// way it can fail.
#include "base/WholeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::TempTree;

TEST(WholeFile, ReadsUpToTheCapAndNamesEachProblem) {
  TempTree tree;
  const std::string exact = tree.file("exact", std::string(100, 'x')).string();
  const std::string over = tree.file("over", std::string(101, 'x')).string();
  const std::string empty = tree.file("empty", std::string_view()).string();
  const std::string folder = tree.dir("folder").string();
  const std::string pipe = tree.fifo("pipe").string();  // would block a blocking open
  struct Case {
    std::string path;
    WholeFile::Problem problem;
    std::string reason;
    std::size_t size;
  };
  const std::vector<Case> cases{
      {exact, WholeFile::Problem::none, "", 100},
      {empty, WholeFile::Problem::none, "", 0},
      {over, WholeFile::Problem::tooLarge, "larger than 100 bytes", 0},
      // A folder is no empty file, and a pipe is never waited on.
      {folder, WholeFile::Problem::notRegular, "not a regular file", 0},
      {pipe, WholeFile::Problem::notRegular, "not a regular file", 0},
      {tree.path("missing").string(), WholeFile::Problem::cannotOpen, "No such file or directory", 0},
  };
  for (const Case& test : cases) {
    const WholeFile file = readWholeFile(test.path, 100);
    EXPECT_EQ(file.problem, test.problem) << test.path;
    EXPECT_EQ(file.reason(), test.reason) << test.path;
    EXPECT_EQ(file.bytes.size(), test.size) << test.path;
  }
}

TEST(WholeFile, TheCapIsSaidInMebibytesWhenWhole) {
  TempTree tree;
  const std::string path = tree.file("big", std::string(2 * 1024 * 1024 + 1, 'x')).string();
  EXPECT_EQ(readWholeFile(path, 2 * 1024 * 1024).reason(), "larger than 2 MiB");
}

TEST(WholeFile, AnEndlessDeviceStopsAtTheCap) {
  // /dev/zero reports no size and never ends: only a regular file is read.
  const WholeFile file = readWholeFile("/dev/zero", 4096);
  EXPECT_EQ(file.problem, WholeFile::Problem::notRegular);
  EXPECT_TRUE(file.bytes.empty());
}

}  // namespace
}  // namespace vellum
