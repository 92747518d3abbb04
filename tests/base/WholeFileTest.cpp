// SPDX-License-Identifier: MIT
// Reading a whole file under a cap: what is read, and the answer for each
// way it can fail.
#include "base/WholeFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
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

// A link is followed unless the caller refuses it, as for a file listed in
// a folder it does not trust.
TEST(WholeFile, ALinkIsFollowedUnlessRefused) {
  TempTree tree;
  const std::string target = tree.file("target", std::string("secret")).string();
  const std::string link = tree.path("link").string();
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(readWholeFile(link, 100).bytes, "secret");
  const WholeFile refused = readWholeFile(link, 100, FinalLink::refuse);
  EXPECT_EQ(refused.problem, WholeFile::Problem::cannotOpen);
  EXPECT_EQ(refused.error, ELOOP);
  EXPECT_EQ(readWholeFile(target, 100, FinalLink::refuse).bytes, "secret");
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

// A stream is read to its end, waiting for its writer: the list piped in by
// find. It is bounded as a file is, and a folder is no stream.
TEST(WholeFile, AStreamIsReadToItsEndUnderTheCap) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{101}, std::size_t{200'000}}) {
    SCOPED_TRACE(size);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
      (void)!::write(ends[1], std::string(size, 'x').data(), size);
      ::close(ends[1]);
    });
    const std::int64_t cap = size == 101 ? 100 : 1'000'000;
    const WholeFile stream = readWholeStream(ends[0], cap);
    // Drain what the writer may still hold, so that it can end.
    char block[4096];
    while (::read(ends[0], block, sizeof block) > 0) {
    }
    writer.join();
    ::close(ends[0]);
    EXPECT_EQ(stream.problem, size == 101 ? WholeFile::Problem::tooLarge : WholeFile::Problem::none);
    EXPECT_EQ(stream.bytes.size(), size == 101 ? 0 : size);
  }
  TempTree tree;
  const int folder = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const WholeFile refused = readWholeStream(folder, 100);
  ::close(folder);
  EXPECT_EQ(refused.reason(), "Is a directory");
}

}  // namespace
}  // namespace vellum
