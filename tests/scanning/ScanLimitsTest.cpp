// SPDX-License-Identifier: MIT
// Trees at the edges of what the walk meets: very many files and very deep
// folders. The scan must finish with memory bounded by its read buffers,
// however large the tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "scanning/FileScanner.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::derFragment;
using testing::TempTree;

constexpr long kMiB = 1024 * 1024;

// Creates a small non-empty file with plain syscalls: the tree below has
// hundreds of thousands of them.
void writeSmallFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

struct ScanTotals {
  std::int64_t files = 0;
  std::int64_t unreadable = 0;
  std::int64_t hits = 0;
  std::string lastHit;
};

ScanTotals scanAll(const std::string& root) {
  FileScanner scanner;
  ScanTotals totals;
  std::mutex lock;
  scanner.scan(
      root,
      [&](Hit hit) {
        const std::lock_guard guard(lock);
        ++totals.hits;
        totals.lastHit = hit.path;
      },
      [&](const FileScanner::Progress& progress) {
        totals.files = progress.files;
        totals.unreadable = progress.unreadable;
      });
  return totals;
}

TEST(ScanLimits, AFolderAHundredLevelsDeepIsWalkedToTheBottom) {
  TempTree tree;
  std::string relative;
  for (int level = 0; level < 100; ++level) relative += "level" + std::to_string(level) + "/";
  const auto path = tree.file(relative + "deep.der", derFragment(1));

  const ScanTotals totals = scanAll(tree.root().string());
  EXPECT_EQ(totals.files, 1);
  EXPECT_EQ(totals.unreadable, 0);
  EXPECT_EQ(totals.hits, 1);
  EXPECT_EQ(totals.lastHit, path.string());
}

TEST(ScanLimits, TwoHundredThousandFilesScanWithBoundedMemory) {
  constexpr int kFolders = 200;
  constexpr int kFilesPerFolder = 1000;
  TempTree tree;
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string prefix = tree.dir("f" + std::to_string(folder)).string() + "/";
    for (int file = 0; file < kFilesPerFolder; ++file) {
      ASSERT_NO_FATAL_FAILURE(writeSmallFile(prefix + std::to_string(file), "x"));
    }
  }
  const Bytes planted = derFragment(3);
  tree.file("f199/certificate.der", planted);

  // In a child, so that its peak resident size is the scan's alone.
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const ScanTotals totals = scanAll(tree.root().string());
    const std::int64_t counts[3] = {totals.files, totals.unreadable, totals.hits};
    const bool sent = ::write(channel[1], counts, sizeof counts) == static_cast<ssize_t>(sizeof counts);
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  std::int64_t counts[3] = {-1, -1, -1};
  const ssize_t received = ::read(channel[0], counts, sizeof counts);
  ::close(channel[0]);
  int status = 0;
  rusage usage{};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(received, static_cast<ssize_t>(sizeof counts));

  EXPECT_EQ(counts[0], kFolders * kFilesPerFolder + 1);
  EXPECT_EQ(counts[1], 0);
  EXPECT_EQ(counts[2], 1);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Sanitizers keep shadow memory of their own; the bound speaks of the
  // scan as it ships: one read buffer per worker plus a fixed allowance.
  const long peakBytes = usage.ru_maxrss * 1024L;
  const long bound = FileScanner().workers() * 4 * kMiB + 64 * kMiB;
  EXPECT_LE(peakBytes, bound) << "peak resident size " << peakBytes / kMiB << " MiB";
#endif
}

}  // namespace
}  // namespace vellum
