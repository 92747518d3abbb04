// SPDX-License-Identifier: MIT
// A low-priority scan runs its workers and its walk in the idle I/O class
// at niceness 19, gives the calling thread its priority back, and a plain
// scan changes no thread's priority.
#include "scanning/detail/ScanPriority.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scanning/FileScanner.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using detail::ThreadPriority;

// What the threads of one scan reported of their priority.
struct Seen {
  std::mutex lock;
  std::vector<ThreadPriority> workers;
  std::set<pid_t> workerIds;
  std::optional<ThreadPriority> walk;  // from the progress callback, on the calling thread
};

void scanTree(bool lowPriority, Seen& seen) {
  testing::TempTree tree;
  Bytes bytes = testing::filler(200);
  testing::plant(bytes, 50, testing::derFragment(2));
  for (int file = 0; file < 8; ++file) tree.file("f" + std::to_string(file) + ".bin", bytes);
  FileScanner::Options options;
  options.threads = 2;
  options.lowPriority = lowPriority;
  FileScanner scanner(std::move(options));
  scanner.scan(
      tree.root().string(),
      [&](Hit) {
        const std::optional<ThreadPriority> priority = detail::priorityOf(::gettid());
        const std::lock_guard guard(seen.lock);
        ASSERT_TRUE(priority.has_value());
        seen.workers.push_back(*priority);
        seen.workerIds.insert(::gettid());
      },
      [&](const FileScanner::Progress&) {
        if (!seen.walk) seen.walk = detail::priorityOf(::gettid());
      });
}

TEST(ScanPriority, LowPriorityScanRunsIdleAtNiceness19) {
  const std::optional<ThreadPriority> before = detail::priorityOf(::gettid());
  ASSERT_TRUE(before.has_value());
  if (before->nice == 19 && detail::ioClass(before->io) == detail::kIoClassIdle) {
    GTEST_SKIP() << "this test already runs at the lowest priority";
  }
  Seen seen;
  scanTree(true, seen);

  ASSERT_EQ(seen.workers.size(), 8U);
  EXPECT_EQ(seen.workerIds.count(::gettid()), 0U) << "hits come from the pool's threads";
  for (const ThreadPriority& worker : seen.workers) {
    EXPECT_EQ(detail::ioClass(worker.io), detail::kIoClassIdle);
    EXPECT_EQ(worker.nice, 19);
  }
  ASSERT_TRUE(seen.walk.has_value());
  EXPECT_EQ(detail::ioClass(seen.walk->io), detail::kIoClassIdle);
  EXPECT_EQ(seen.walk->nice, 19);

  const std::optional<ThreadPriority> after = detail::priorityOf(::gettid());
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->io, before->io) << "the calling thread gets its I/O priority back";
  // Raising the niceness back needs CAP_SYS_NICE or a nice limit.
  if (::geteuid() == 0) {
    EXPECT_EQ(after->nice, before->nice);
  }
}

TEST(ScanPriority, PlainScanChangesNoPriority) {
  const std::optional<ThreadPriority> before = detail::priorityOf(::gettid());
  ASSERT_TRUE(before.has_value());
  Seen seen;
  scanTree(false, seen);

  ASSERT_EQ(seen.workers.size(), 8U);
  for (const ThreadPriority& worker : seen.workers) {
    EXPECT_EQ(worker.io, before->io);
    EXPECT_EQ(worker.nice, before->nice);
  }
  ASSERT_TRUE(seen.walk.has_value());
  EXPECT_EQ(seen.walk->io, before->io);
  EXPECT_EQ(seen.walk->nice, before->nice);
}

}  // namespace
}  // namespace vellum
