// SPDX-License-Identifier: MIT
// A scan fits the process's descriptor limit: its shares are sized from
// the descriptors free when it starts, and an open that finds none free
// waits for one rather than count a file unreadable. Scans under a low
// limit run in a forked child, whose limit is its own.
#include "scanning/detail/DescriptorRoom.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "base/FileDescriptor.h"
#include "scanning/FileScanner.h"
#include "scanning/detail/HeadReader.h"
#include "support/ByteBuilders.h"
#include "support/ForkedChild.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using detail::DescriptorShare;
using detail::kArchiveWorkerDescriptors;
using detail::kFilesAhead;
using detail::kLeastFilesAhead;
using detail::kWalkDescriptors;
using detail::shareDescriptors;

TEST(DescriptorRoom, SharesFitWhatIsFree) {
  const int ahead = static_cast<int>(kFilesAhead);
  const int least = static_cast<int>(kLeastFilesAhead);
  // The walk's share at `free`: a quarter, within its bounds.
  const auto walk = [](int free) {
    return kWalkDescriptors + static_cast<int>(std::clamp(static_cast<std::size_t>(free / 4), detail::kLeastHeldFolders,
                                                           detail::kHeldFolders));
  };
  struct Case {
    int free;
    int workers;
    bool archives;
    int expectedWorkers;
    unsigned filesAhead;
    int prefetchThreads;
    bool workersFit;
  };
  std::vector<Case> cases = {
      // Room for everything asked for.
      {100000, 15, false, 15, kFilesAhead, 4, true},
      // Nothing free, or too little for the walk: one worker, no reader.
      {0, 15, false, 1, 0, 0, false},
      {8, 15, false, 1, 0, 0, false},
  };
  // Around each boundary, at the room a full share needs: the listing's
  // threads give way first, then the reader down to the least worth its
  // thread, then the workers, never fewer than one. The free count moves
  // the walk's share too, so each case is built from the count it needs.
  for (int free = 8; free < 400; ++free) {
    const int left = free - walk(free);
    for (const bool archives : {false, true}) {
      const int each = archives ? kArchiveWorkerDescriptors : 1;
      const int workers = std::clamp(left / each, 1, 15);
      const int afterWorkers = std::max(left - workers * each, 0);
      const int reader = std::min(afterWorkers, ahead) >= least ? std::min(afterWorkers, ahead) : 0;
      const int prefetch = reader > 0 ? std::clamp(afterWorkers - reader, 0, 4) : 0;
      cases.push_back({free, 15, archives, workers, static_cast<unsigned>(reader), prefetch, workers >= 15});
    }
  }
  for (const Case& each : cases) {
    SCOPED_TRACE(std::to_string(each.free) + " free" + (each.archives ? ", archives" : ""));
    const DescriptorShare share = shareDescriptors(each.free, each.workers, kFilesAhead, 4, each.archives);
    EXPECT_EQ(share.workers, each.expectedWorkers);
    EXPECT_EQ(share.filesAhead, each.filesAhead);
    EXPECT_EQ(share.prefetchThreads, each.prefetchThreads);
    EXPECT_EQ(share.workersFit, each.workersFit);
    // Whatever the room, what is shared fits it once one worker is paid.
    const int each_ = each.archives ? kArchiveWorkerDescriptors : 1;
    const int used = kWalkDescriptors + static_cast<int>(share.heldFolders) + share.workers * each_ +
                     static_cast<int>(share.filesAhead) + share.prefetchThreads;
    if (share.workers > 1 || share.filesAhead > 0) {
      EXPECT_LE(used, each.free);
    }
  }
}

// An open that finds no descriptor free is made again, as often as it
// takes within the wait; any other failure is the answer at once.
TEST(DescriptorRoom, AnOpenWithoutRoomIsMadeAgain) {
  const struct {
    int failures;  // before the open succeeds
    int error;
    int calls;     // expected
    bool opens;
  } cases[] = {
      {0, EMFILE, 1, true},
      {1, EMFILE, 2, true},
      {5, ENFILE, 6, true},
      {1, ENOENT, 1, false},
      {1, EACCES, 1, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::to_string(each.failures) + " failures of errno " + std::to_string(each.error));
    int calls = 0;
    const int fd = detail::openWithRoom([&] {
      if (calls++ < each.failures) {
        errno = each.error;
        return -1;
      }
      return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    });
    EXPECT_EQ(calls, each.calls);
    EXPECT_EQ(fd >= 0, each.opens);
    if (fd < 0) {
      EXPECT_EQ(errno, each.error);
    }
    if (fd >= 0) ::close(fd);
  }
}

// A stop ends the waiting: the open's own answer is returned.
TEST(DescriptorRoom, AStopEndsTheWait) {
  std::atomic<bool> stop{false};
  int calls = 0;
  const int fd = detail::openWithRoom(
      [&] {
        if (++calls == 3) stop = true;
        errno = EMFILE;
        return -1;
      },
      &stop);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, EMFILE);
  EXPECT_EQ(calls, 3);
}

// A tree of many folders of small files, not cached, so that the reader,
// the listing threads and the workers all hold descriptors at once.
struct ManyFiles {
  testing::TempTree tree;
  int files = 0;
  ManyFiles() {
    for (int folder = 0; folder < 30; ++folder) {
      for (int file = 0; file < 60; ++file) {
        const auto path = tree.file("d" + std::to_string(folder) + "/f" + std::to_string(file),
                                    testing::filler(static_cast<std::size_t>(100 + file)));
        const FileDescriptor open(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        (void)::fdatasync(open.get());
        (void)::posix_fadvise(open.get(), 0, 0, POSIX_FADV_DONTNEED);
        ++files;
      }
    }
  }
};

// "files read/unreadable" of a default scan of `tree`, optionally inside
// archives, as text for the parent to compare.
std::string scanned(const testing::TempTree& tree, bool archives) {
  FileScanner::Options options;
  options.archives = archives;
  FileScanner scanner(std::move(options));
  FileScanner::Progress last;
  scanner.scan(tree.root().string(), [](Hit) {}, [&](const FileScanner::Progress& progress) { last = progress; });
  return std::to_string(last.files) + " read, " + std::to_string(last.unreadable) + " unreadable";
}

bool limitDescriptors(rlim_t count) {
  const rlimit limit{count, count};
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Under `ulimit -n 32` or less, every file is read, with or without
// archives: the scan takes fewer descriptors at once.
TEST(DescriptorRoom, AScanUnderALowLimitReadsEveryFile) {
  const ManyFiles many;
  const std::string every = std::to_string(many.files) + " read, 0 unreadable";
  for (const rlim_t limit : {rlim_t{64}, rlim_t{32}, rlim_t{20}}) {
    for (const bool archives : {false, true}) {
      SCOPED_TRACE(std::to_string(limit) + (archives ? " with archives" : ""));
      const std::optional<std::string> text = testing::textFromChild([&] {
        if (!limitDescriptors(limit)) ::_exit(3);
        return scanned(many.tree, archives);
      });
      EXPECT_EQ(text, every);
    }
  }
}

// Descriptors taken by another part of the process while the scan runs
// make its opens fail with EMFILE, at whichever open comes: the walk's,
// the reader's or a worker's. Each is made again once they are let go.
TEST(DescriptorRoom, OpensWaitForDescriptorsAnotherThreadHolds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' runtime opens descriptors of its own to check memory
  // (a pipe to probe whether a vtable is readable): with every one taken,
  // it reports objects it could not look at as damaged. The plain builds
  // run this test.
  GTEST_SKIP() << "the sanitizers need descriptors this test takes away";
#endif
  const ManyFiles many;
  const std::string every = std::to_string(many.files) + " read, 0 unreadable";
  const std::optional<std::string> text = testing::textFromChild([&] {
    if (!limitDescriptors(64)) ::_exit(3);
    std::atomic<bool> done{false};
    std::atomic<int> hoards{0};
    // Takes every free descriptor, holds them a moment, lets them go, and
    // again, until the scan ends.
    std::thread hoarder([&] {
      std::vector<int> taken;
      while (!done) {
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) taken.push_back(fd);
        ++hoards;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        for (const int fd : taken) ::close(fd);
        taken.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    while (hoards == 0) std::this_thread::yield();
    std::string result = scanned(many.tree, false);
    done = true;
    hoarder.join();
    return result;
  });
  EXPECT_EQ(text, every);
}

}  // namespace
}  // namespace vellum
