// SPDX-License-Identifier: MIT
// The default scan reads the first bytes of files ahead of its workers, on
// a ring; a scan on a thread count the user chose reads every file on its
// workers. Both must find the same copies, at the same offsets, wherever a
// copy lies against the end of the bytes read ahead.
#include "scanning/detail/HeadReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/FileDescriptor.h"
#include "scanning/FileScanner.h"
#include "scanning/detail/FileAccess.h"
#include "scanning/detail/FileScan.h"
#include "scanning/detail/IoRing.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using detail::kHeadSize;
using testing::derFragment;
using testing::filler;
using testing::plant;
using testing::TempTree;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

bool ringsAreRefused() { return detail::IoRing::open(4) == nullptr; }

// Every copy a scan found, by path: its offsets.
std::map<std::string, std::vector<std::int64_t>> scanWith(int threads, const TempTree& tree, bool keepCache = false) {
  FileScanner::Options options;
  options.threads = threads;
  options.keepCache = keepCache;
  FileScanner scanner(std::move(options));
  std::mutex lock;
  std::map<std::string, std::vector<std::int64_t>> found;
  scanner.scan(
      tree.root().string(),
      [&](Hit hit) {
        const std::lock_guard guard(lock);
        for (const Found& each : hit.found) found[hit.path].push_back(each.offset);
      },
      [](const FileScanner::Progress&) {});
  for (auto& [path, offsets] : found) std::sort(offsets.begin(), offsets.end());
  return found;
}

TEST(HeadReader, FindsWhatTheWorkersFindWhereverTheCopyLies) {
  if (ringsAreRefused()) GTEST_SKIP() << "io_uring is refused here; scans read every file on their workers";
  const std::size_t length = derFragment(0).size();
  const struct {
    const char* name;
    std::size_t size;
    std::size_t at;  // where the copy starts
  } cases[] = {
      {"small.bin", 10 * kKiB, 100},
      {"across-the-head.bin", 600 * kKiB, kHeadSize - length / 2},
      {"ends-the-head.bin", kHeadSize, kHeadSize - length},
      {"just-past-the-head.bin", kHeadSize + 100, kHeadSize},
      {"across-the-first-chunk.bin", 9 * kMiB, kHeadSize + 4 * kMiB - length / 2},
      {"near-the-end.bin", 9 * kMiB, 9 * kMiB - length},
  };
  TempTree tree;
  std::map<std::string, std::vector<std::int64_t>> planted;
  for (const auto& each : cases) {
    Bytes bytes = filler(each.size);
    plant(bytes, each.at, derFragment(1));
    planted[tree.file(each.name, bytes).string()] = {static_cast<std::int64_t>(each.at)};
  }
  tree.file("empty.bin", ByteView());
  // A file with a hole in front is read by its extents, on its worker.
  const std::filesystem::path sparse = tree.path("sparse.bin");
  {
    const FileDescriptor file(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const Bytes fragment = derFragment(2);
    ASSERT_EQ(::pwrite(file.get(), fragment.data(), fragment.size(), static_cast<off_t>(8 * kMiB)),
              static_cast<ssize_t>(fragment.size()));
  }
  planted[sparse.string()] = {static_cast<std::int64_t>(8 * kMiB)};

  for (const bool keepCache : {false, true}) {
    EXPECT_EQ(scanWith(0, tree, keepCache), planted) << "read ahead, keepCache " << keepCache;
    EXPECT_EQ(scanWith(2, tree, keepCache), planted) << "on the workers alone, keepCache " << keepCache;
  }
}

// Many small files, more than the reader holds at once, each with its copy:
// every one is handed to a worker once, whether the reader or the worker
// opened it.
TEST(HeadReader, EveryFileOfManyBatchesIsScannedOnce) {
  TempTree tree;
  std::map<std::string, std::vector<std::int64_t>> planted;
  for (int index = 0; index < 700; ++index) {
    Bytes bytes = filler(static_cast<std::size_t>(1000 + index * 37));
    const std::size_t at = static_cast<std::size_t>(index) % 900;
    plant(bytes, at, derFragment(static_cast<std::size_t>(index) % 4));
    planted[tree.file("many/" + std::to_string(index) + ".bin", bytes).string()] = {static_cast<std::int64_t>(at)};
  }
  EXPECT_EQ(scanWith(0, tree), planted);
}

// Opens the files a reader reaches as the scanner would, and counts them,
// so that a test can wait until the reader has started on some: once it
// has, take() waits for them.
class CountingOpener {
 public:
  [[nodiscard]] detail::HeadReader::Opener opener() {
    return [this](const detail::ListedFile& listed, detail::OpenedFile& opened) {
      opened.file = FileDescriptor(::open(listed.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      if (!opened.file.isOpen() || ::fstat(opened.file.get(), &opened.status) != 0) {
        opened.error = std::error_code(errno, std::generic_category());
        opened.file = FileDescriptor();
      }
      {
        const std::lock_guard guard(lock_);
        ++opens_;
      }
      opened_.notify_all();
    };
  }
  void waitFor(int count) {
    std::unique_lock guard(lock_);
    opened_.wait(guard, [&] { return opens_ == count; });
  }
  [[nodiscard]] int opens() {
    const std::lock_guard guard(lock_);
    return opens_;
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  int opens_ = 0;
};

// The reader on its own: a file it reached comes with its head, one it did
// not is the caller's, and a file that is gone is told by its error.
TEST(HeadReader, HandsOverWhatItOpenedAndLeavesTheRest) {
  if (ringsAreRefused()) GTEST_SKIP() << "io_uring is refused here";
  TempTree tree;
  Bytes bytes = filler(kHeadSize + 5000);
  plant(bytes, 10, derFragment(0));
  tree.file("a.bin", bytes);
  const detail::FileScan scan(testing::builtInMatcher());
  std::atomic<bool> stop{false};
  CountingOpener opens;
  const auto reader = detail::HeadReader::start(opens.opener(), scan, stop, false);
  ASSERT_NE(reader, nullptr);

  const std::vector<detail::ListedFile> batch = {
      {tree.path("a.bin").string(), {}, false, 0},
      {tree.path("gone.bin").string(), {}, false, 1},
      {"/dev/stdin", {}, true, 2},
  };
  reader->add(batch);
  opens.waitFor(2);
  detail::OpenedFile* const first = reader->take(batch[0]);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->head.has_value());
  ASSERT_EQ(first->head->bytes.size(), kHeadSize);
  EXPECT_TRUE(std::equal(first->head->bytes.begin(), first->head->bytes.end(), bytes.begin()));
  reader->done(batch[0]);

  detail::OpenedFile* const gone = reader->take(batch[1]);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->error, std::errc::no_such_file_or_directory);
  reader->done(batch[1]);

  EXPECT_EQ(reader->take(batch[2]), nullptr) << "a stream is read by its worker";
  EXPECT_EQ(opens.opens(), 2);
  const detail::ListedFile never{"/never/added", {}, false, 3};
  EXPECT_EQ(reader->take(never), nullptr);
}

// Whether a read that takes cached pages only works here: not on every
// file system, and the reader learns nothing of a cached tree without it.
bool cachedReadsWork(const std::filesystem::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::uint8_t byte = 0;
  iovec vector{&byte, 1};
  return ::preadv2(file.get(), &vector, 1, 0, RWF_NOWAIT) == 1;
}

// A batch of `count` files numbered from `first`, each `name`-N.bin.
std::vector<detail::ListedFile> batchOf(const TempTree& tree, const std::string& name, std::uint64_t first,
                                        std::uint64_t count) {
  std::vector<detail::ListedFile> batch;
  for (std::uint64_t index = 0; index < count; ++index) {
    batch.push_back({tree.path(name + "-" + std::to_string(index) + ".bin").string(), {}, false, first + index});
  }
  return batch;
}

// On a cached tree the reader stops reading ahead: the batches added then
// are the workers' alone, told without a wait, until a worker says it met
// a file that was not cached. What the reader reads after that is each
// file's own head, though batches were passed over in between.
TEST(HeadReader, StandsBackOnACachedTreeUntilAWorkerFindsAFileThatIsNot) {
  if (ringsAreRefused()) GTEST_SKIP() << "io_uring is refused here";
  TempTree tree;
  std::map<std::string, Bytes> contents;
  for (const char* name : {"cached", "passed", "after"}) {
    for (int index = 0; index < 40; ++index) {
      const std::string file = std::string(name) + "-" + std::to_string(index) + ".bin";
      Bytes bytes = filler(static_cast<std::size_t>(3000 + index));
      bytes[0] = static_cast<std::uint8_t>(index);  // each head its own
      contents[tree.file(file, bytes).string()] = bytes;
    }
  }
  if (!cachedReadsWork(tree.path("cached-0.bin"))) GTEST_SKIP() << "no reads of cached pages only here";
  const detail::FileScan scan(testing::builtInMatcher());
  std::atomic<bool> stop{false};
  CountingOpener opens;
  const auto reader = detail::HeadReader::start(opens.opener(), scan, stop, false);
  ASSERT_NE(reader, nullptr);
  const auto expectHead = [&](const detail::ListedFile& listed) {
    detail::OpenedFile* const file = reader->take(listed);
    ASSERT_NE(file, nullptr) << listed.path;
    ASSERT_TRUE(file->head.has_value()) << listed.path;
    const Bytes& bytes = contents.at(listed.path);
    EXPECT_TRUE(std::equal(file->head->bytes.begin(), file->head->bytes.end(), bytes.begin(), bytes.end()))
        << listed.path;
  };

  // Forty cached files: read ahead, and then the reader stands back. The
  // last one is kept, so that the reader still holds an entry when the
  // next batches come.
  const std::vector<detail::ListedFile> cached = batchOf(tree, "cached", 0, 40);
  reader->add(cached);
  opens.waitFor(40);
  for (const detail::ListedFile& listed : cached) {
    expectHead(listed);
    if (&listed != &cached.back()) reader->done(listed);
  }

  EXPECT_FALSE(reader->findsTreeUncached()) << "a cached tree";

  const std::vector<detail::ListedFile> passed = batchOf(tree, "passed", 40, 40);
  reader->add(passed);
  EXPECT_EQ(reader->take(passed[0]), nullptr) << "a batch added while standing back is the workers'";

  reader->foundUncached();
  const std::vector<detail::ListedFile> after = batchOf(tree, "after", 80, 40);
  reader->add(after);
  opens.waitFor(80);
  for (const detail::ListedFile& listed : passed) {
    EXPECT_EQ(reader->take(listed), nullptr) << "passed over: " << listed.path;
  }
  for (const detail::ListedFile& listed : after) {
    expectHead(listed);
    reader->done(listed);
  }
  reader->done(cached.back());
  EXPECT_EQ(opens.opens(), 80) << "no file of the batch passed over was opened";
}

// A fault of the ring: met at the `nth` call of its kind (from 1), and at
// every call after it when it `persists`.
struct RingFault {
  const char* name;
  bool atSubmit;  // else at a read's completion
  int nth;
  int error;
  bool persists;
};

// Counts the calls of one kind of ring hook and answers as the fault says.
class FaultCounter {
 public:
  explicit FaultCounter(const RingFault& fault) : fault_(fault) {}
  // The answer at this call: the fault's negated errno, or `passed`.
  int answer(int passed) {
    const int call = ++calls_;
    const bool meets = fault_.persists ? call >= fault_.nth : call == fault_.nth;
    if (meets) ++met_;
    return meets ? -fault_.error : passed;
  }
  [[nodiscard]] int met() const { return met_.load(); }

 private:
  const RingFault fault_;
  std::atomic<int> calls_{0};
  std::atomic<int> met_{0};
};

// A tree whose files are not cached, so that their heads are read on the
// ring, with a copy in each: small ones, one across the end of a head,
// one past it.
struct ColdTree {
  TempTree tree;
  std::map<std::string, std::vector<std::int64_t>> planted;

  ColdTree() {
    const std::size_t length = derFragment(0).size();
    for (int index = 0; index < 120; ++index) {
      const std::size_t size = index == 0 ? 600 * kKiB : index == 1 ? kHeadSize + 100 : 2000 + 97 * index;
      const std::size_t at = index == 0 ? kHeadSize - length / 2 : index == 1 ? kHeadSize : size / 3;
      Bytes bytes = filler(size);
      plant(bytes, at, derFragment(static_cast<std::size_t>(index) % 4));
      const std::filesystem::path path = tree.file("cold/" + std::to_string(index) + ".bin", bytes);
      planted[path.string()] = {static_cast<std::int64_t>(at)};
      // Written back first: dirty pages stay cached.
      const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      (void)::fdatasync(file.get());
      (void)::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
    }
  }
};

// Whatever the ring answers, at a submit or at a read's end, the default
// scan finds every copy and calls no file unreadable: a refused submit
// ends the ring and the workers read on, and a failed read is read again
// by its worker. A scan that spun on a refused ring would never return.
TEST(HeadReader, EveryFileIsReadWhateverTheRingAnswers) {
  if (ringsAreRefused()) GTEST_SKIP() << "io_uring is refused here; scans read every file on their workers";
  const RingFault faults[] = {
      // Refused at submit, as a seccomp filter or a kernel short of
      // requests does: the ring ends, at the first submit or later.
      {"EPERM at the first submit", true, 1, EPERM, true},
      {"EPERM from the third submit", true, 3, EPERM, true},
      {"EAGAIN for good", true, 1, EAGAIN, true},
      {"EBUSY for good from the second", true, 2, EBUSY, true},
      {"ENOMEM once at the third", true, 3, ENOMEM, false},
      {"EINVAL once", true, 1, EINVAL, false},
      {"EFAULT once", true, 2, EFAULT, false},
      // Interrupted: asked again; an interrupt that never ends is a refusal.
      {"EINTR once", true, 1, EINTR, false},
      {"EINTR for good", true, 1, EINTR, true},
      {"EINTR for good from the third", true, 3, EINTR, true},
      // A read that failed on the ring.
      {"EIO at the first read", false, 1, EIO, false},
      {"EIO at every read", false, 1, EIO, true},
      {"ECANCELED at every read", false, 1, ECANCELED, true},
      {"EAGAIN at every read", false, 1, EAGAIN, true},
      {"EINTR at every read", false, 1, EINTR, true},
      {"EFAULT at the fourth read", false, 4, EFAULT, false},
      {"EINVAL from the tenth read", false, 10, EINVAL, true},
      {"EBADF at the second read", false, 2, EBADF, false},
  };
  // How far the reader gets before the workers take the files from it
  // depends on the machine's load: a fault at a later call may not be met
  // by one scan, so a case is scanned again, each time checked, until it is.
  constexpr int kScansAtMost = 5;
  for (const RingFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    const ColdTree cold;
    int met = 0;
    for (int scans = 0; scans < kScansAtMost && met == 0; ++scans) {
      auto counter = std::make_shared<FaultCounter>(fault);
      detail::FileAccess access;
      if (fault.atSubmit) {
        access.ring.submit = [counter] { return counter->answer(0); };
      } else {
        access.ring.completion = [counter](int result) { return counter->answer(result); };
      }
      FileScanner scanner({}, access);
      std::mutex lock;
      std::map<std::string, std::vector<std::int64_t>> found;
      std::int64_t unreadable = -1;
      scanner.scan(
          cold.tree.root().string(),
          [&](Hit hit) {
            const std::lock_guard guard(lock);
            for (const Found& each : hit.found) found[hit.path].push_back(each.offset);
          },
          [&](const FileScanner::Progress& progress) { unreadable = progress.unreadable; });
      for (auto& [path, offsets] : found) std::sort(offsets.begin(), offsets.end());
      EXPECT_EQ(found, cold.planted);
      EXPECT_EQ(unreadable, 0);
      met = counter->met();
      // The next scan finds the files cached: drop them again.
      for (const auto& [path, offsets] : cold.planted) {
        const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        (void)::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
      }
    }
    EXPECT_GE(met, 1) << "the fault was met";
  }
}

// A stop asked while the ring is being refused completes: the scan
// returns, with the reader's thread ended, whether the ring is refused
// or interrupted for good.
TEST(HeadReader, AStopCompletesWhileTheRingIsRefused) {
  if (ringsAreRefused()) GTEST_SKIP() << "io_uring is refused here";
  for (const int error : {EPERM, EINTR, EAGAIN}) {
    SCOPED_TRACE(error);
    const ColdTree cold;
    FileScanner* stopping = nullptr;
    std::atomic<int> submits{0};
    detail::FileAccess access;
    access.ring.submit = [&] {
      if (++submits == 1) stopping->cancel();
      return -error;
    };
    FileScanner scanner({}, access);
    stopping = &scanner;
    scanner.scan(cold.tree.root().string(), [](Hit) {}, [](const FileScanner::Progress&) {});
    EXPECT_TRUE(scanner.isCancelled());
    EXPECT_GE(submits.load(), 1);
  }
}

}  // namespace
}  // namespace vellum
