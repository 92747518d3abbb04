// SPDX-License-Identifier: MIT
#include "scanning/FileScanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ReadFaults.h"
#include "scanning/detail/Batches.h"
#include "scanning/detail/FileAccess.h"
#include "support/ByteBuilders.h"
#include "support/ForkedChild.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::base64Piece;
using testing::derFragment;
using testing::failAfterFirstRead;
using testing::filler;
using testing::readCalls;
using testing::plant;
using testing::TempTree;

// Everything one scan reported: the hits (from any thread) and the progress
// reports in order.
struct Recording {
  // Guards hits alone. The progress callback appends to reports without it, and hitPaths() and
  // final() take no lock either, so read a Recording only after scan() has returned.
  std::mutex lock;
  std::vector<Hit> hits;
  std::vector<FileScanner::Progress> reports;

  // The returned callback holds a bare pointer to this Recording, which must therefore outlive the
  // scan. The same goes for onProgress().
  [[nodiscard]] FileScanner::HitCallback onHit() {
    return [this](Hit hit) {
      const std::lock_guard guard(lock);
      hits.push_back(std::move(hit));
    };
  }
  [[nodiscard]] FileScanner::ProgressCallback onProgress() {
    return [this](const FileScanner::Progress& progress) { reports.push_back(progress); };
  }
  // Collapses duplicates: a path reported twice appears here once, so comparing this set's size
  // with hits.size() shows whether a file was delivered more than once.
  [[nodiscard]] std::set<std::string> hitPaths() const {
    std::set<std::string> paths;
    for (const Hit& hit : hits) paths.insert(hit.path);
    return paths;
  }
  // Needs at least one report, since back() on an empty vector is undefined. Where a scan might
  // report nothing, assert on reports first.
  [[nodiscard]] const FileScanner::Progress& final() const { return reports.back(); }
};

void scanInto(FileScanner& scanner, const std::string& root, Recording& recording) {
  scanner.scan(root, recording.onHit(), recording.onProgress());
}

// Uses EXPECT rather than ASSERT, so one call shows every field that differs. In a scan of many
// files, `directory` depends on where the walk had got to, which is why some tests compare the
// counts alone.
void expectReport(const FileScanner::Progress& report, std::int64_t files, std::int64_t unreadable,
                  const std::string& directory) {
  EXPECT_EQ(report.files, files);
  EXPECT_EQ(report.unreadable, unreadable);
  EXPECT_EQ(report.directory, directory);
}

// The fragment starts at offset 50 and is 48 bytes long, so it fills bytes 50 to 97 of the 200.
// Tests that compare findings rely on these numbers; `target` picks which entry of Target::all()
// is to be found.
Bytes withFragment(std::size_t target = 0) {
  Bytes bytes = filler(200);
  plant(bytes, 50, derFragment(target));
  return bytes;
}

std::string under(const TempTree& tree, std::string_view relative) { return tree.path(relative).string(); }

// 600 files make two full batches and a short one of 88, so the test also covers the flush of a
// last batch that never fills.
TEST(FileScannerWalk, ScansSixHundredFilesInBatchesOf256) {
  TempTree tree;
  for (int index = 0; index < 600; ++index) tree.file("f" + std::to_string(index) + ".bin", withFragment());
  const std::string root = tree.root().string();
  FileScanner scanner;
  Recording recording;
  scanInto(scanner, root, recording);

  // Counts only ever reach the ends of batches: 256, 512 and 600.
  ASSERT_GE(recording.reports.size(), 2u);
  expectReport(recording.reports.front(), 256, 0, root);
  for (const auto& report : recording.reports) {
    EXPECT_TRUE(report.files == 256 || report.files == 512 || report.files == 600) << report.files;
  }
  // The strict comparison still accepts equal neighbours, so a count may be reported twice in a
  // row but may never go back.
  EXPECT_TRUE(std::is_sorted(recording.reports.begin(), recording.reports.end(),
                             [](const auto& left, const auto& right) { return left.files < right.files; }));
  expectReport(recording.final(), 600, 0, root);
  // Every file scanned exactly once.
  EXPECT_EQ(recording.hits.size(), 600u);
  // Needed beside the hit count: 600 hits could also come from one file reported twice and another
  // missed, but then there would be 599 distinct paths.
  EXPECT_EQ(recording.hitPaths().size(), 600u);
}

// 1100 files are four batches of 256 and one of 76. Spreading them over five folders makes batches
// cross folder borders.
TEST(FileScannerWalk, EveryBatchHitsArriveBeforeItsReport) {
  TempTree tree;
  for (int index = 0; index < 1100; ++index) {
    tree.file("d" + std::to_string(index % 5) + "/f" + std::to_string(index) + ".bin", withFragment(index % 4));
  }
  FileScanner scanner;
  std::mutex lock;
  std::size_t hits = 0;
  std::vector<std::pair<std::int64_t, std::size_t>> filesAndHitsAtReport;
  scanner.scan(
      tree.root().string(),
      [&](Hit) {
        const std::lock_guard guard(lock);
        ++hits;
      },
      [&](const FileScanner::Progress& progress) {
        // Takes the same lock as the hit callback because it reads `hits`, which other threads may
        // be raising at that moment.
        const std::lock_guard guard(lock);
        filesAndHitsAtReport.emplace_back(progress.files, hits);
      });

  // Every file holds a finding, so a report's file count is a lower bound
  // on the hits delivered before it; later batches may have added more.
  ASSERT_FALSE(filesAndHitsAtReport.empty());
  for (const auto& [files, hitsSoFar] : filesAndHitsAtReport) {
    EXPECT_EQ(files % 256 == 0 || files == 1100, true) << files;
    EXPECT_GE(hitsSoFar, static_cast<std::size_t>(files));
  }
  // With one finding per file and nothing left to scan, the lower bound becomes an equality at the
  // last report: 1100 files, 1100 hits.
  EXPECT_EQ(filesAndHitsAtReport.back(), (std::pair<std::int64_t, std::size_t>{1100, 1100}));
}

TEST(FileScannerWalk, ReportsHitsWithPathsAndFindingsInFileOrder) {
  TempTree tree;
  Bytes bytes = filler(2000);
  // Planted in the reverse of file order, 1000 before 10, and in two encodings, so the expected
  // order can come from the offsets and not from the order of planting. The two ranges, 10 to 29
  // and 1000 to 1047, do not overlap.
  plant(bytes, 1000, derFragment(2));    // "AAA Certificate Services"
  plant(bytes, 10, base64Piece(0, 0));   // "emSign Root TLS CA - G3"
  tree.file("a/b/mixed.bin", bytes);
  tree.file("a/b/plain.bin", filler(2000));
  FileScanner scanner;
  Recording recording;
  scanInto(scanner, tree.root().string(), recording);

  ASSERT_EQ(recording.hits.size(), 1u);
  EXPECT_EQ(recording.hits[0].path, under(tree, "a/b/mixed.bin"));
  const std::vector<Found> expected = {
      {"emSign Root TLS CA - G3", Encoding::base64, 10, 20},
      {"AAA Certificate Services", Encoding::der, 1000, 48},
  };
  EXPECT_EQ(recording.hits[0].found, expected);
  // Both files count as scanned, though only mixed.bin gave a hit.
  expectReport(recording.final(), 2, 0, under(tree, "a/b"));
}

// The links lead to files that are also reached directly, so following them would add paths such
// as file-link or folder-link/inner.bin to the set. Opening the dangling link would fail and show
// up as unreadable.
TEST(FileScannerWalk, PassesOverLinksPipesAndEmptyFilesWithoutCounting) {
  TempTree tree;
  tree.file("real.bin", withFragment());
  tree.file("sub/inner.bin", withFragment(1));
  tree.file("empty.bin", Bytes{});
  tree.file("sub/also-empty", Bytes{});
  tree.fifo("pipe");
  tree.symlink("file-link", tree.path("real.bin"));
  tree.symlink("folder-link", tree.path("sub"));
  tree.symlink("dangling", tree.path("nowhere"));
  FileScanner scanner;
  Recording recording;
  scanInto(scanner, tree.root().string(), recording);

  EXPECT_EQ(recording.hitPaths(), (std::set<std::string>{under(tree, "real.bin"), under(tree, "sub/inner.bin")}));
  EXPECT_EQ(recording.final().files, 2);
  EXPECT_EQ(recording.final().unreadable, 0);
}

TEST(FileScannerWalk, FollowsARootThatIsASymbolicLink) {
  TempTree tree;
  tree.file("real/a.bin", withFragment());
  const std::string link = tree.symlink("link", tree.path("real")).string();
  FileScanner scanner;
  Recording recording;
  scanInto(scanner, link, recording);

  // The hit keeps the root as the caller wrote it, link/a.bin and not real/a.bin. Links are
  // followed at the root but passed over below it.
  EXPECT_EQ(recording.hitPaths(), (std::set<std::string>{link + "/a.bin"}));
  expectReport(recording.final(), 1, 0, link);
}

TEST(FileScannerWalk, RootsThatAreNoFolder) {
  TempTree tree;
  const std::string file = tree.file("only.bin", withFragment()).string();
  {
    FileScanner scanner;
    Recording recording;
    scanInto(scanner, file, recording);
    ASSERT_EQ(recording.hits.size(), 1u);
    EXPECT_EQ(recording.hits[0].path, file);
    // The directory stays empty when the root is itself a file, as no folder was walked.
    expectReport(recording.final(), 1, 0, "");
  }
  {
    FileScanner scanner;
    Recording recording;
    scanInto(scanner, under(tree, "missing"), recording);
    EXPECT_TRUE(recording.hits.empty());
    ASSERT_FALSE(recording.reports.empty());
    // A missing root is one unreadable item and no file. The number of reports is left open, but
    // they must agree; the empty root below must give exactly one.
    for (const auto& report : recording.reports) expectReport(report, 0, 1, "");
  }
  {
    FileScanner scanner;
    Recording recording;
    scanInto(scanner, "", recording);
    ASSERT_EQ(recording.reports.size(), 1u);
    expectReport(recording.reports[0], 0, 1, "");
  }
}

TEST(FileScannerWalk, InvalidUtf8NamesAreReadAndReportedByTheirRealBytes) {
  TempTree tree;
  // Neither \xE9 before a slash nor \xFF before a dot can be part of valid UTF-8. The hex escapes
  // end there too, because neither following character is a hex digit.
  tree.file("caf\xE9/key\xFF.bin", withFragment());
  tree.file("good.bin", withFragment());
  FileScanner scanner;
  Recording recording;
  scanInto(scanner, tree.root().string(), recording);

  // Opened and reported by the real bytes: a path a program can act on.
  EXPECT_EQ(recording.hitPaths(), (std::set<std::string>{under(tree, "caf\xE9/key\xFF.bin"), under(tree, "good.bin")}));
  EXPECT_EQ(recording.final().files, 2);
  EXPECT_EQ(recording.final().unreadable, 0);
  // EF BF BD is U+FFFD, the replacement character. The progress directory is text for display, so
  // the bad byte is replaced there, while the hit path above keeps it.
  const std::string folder = under(tree, "caf\xEF\xBF\xBD");
  // Folder order is up to the file system, so either folder may be the last one named.
  for (const auto& report : recording.reports) {
    EXPECT_TRUE(report.directory == folder || report.directory == tree.root().string()) << report.directory;
  }
}

TEST(FileScannerWalk, ReadFailureKeepsAFindingAndOtherwiseCountsUnreadable) {
  TempTree tree;
  // More than one 4 MiB read each, so that a second read is made: a file
  // read whole by its first read has nothing more to fail.
  constexpr std::size_t kTwoReads = 5 * 1024 * 1024;
  Bytes found = filler(kTwoReads);
  plant(found, 50, derFragment(3));
  tree.file("found.bin", found);
  tree.file("plain.bin", filler(kTwoReads));
  FileScanner scanner({}, detail::FileAccess(&failAfterFirstRead));
  Recording recording;
  scanInto(scanner, tree.root().string(), recording);

  ASSERT_EQ(recording.hits.size(), 1u);
  EXPECT_EQ(recording.hits[0].path, under(tree, "found.bin"));
  EXPECT_EQ(recording.hits[0].found, (std::vector<Found>{{Target::all()[3].name, Encoding::der, 50, 48}}));
  expectReport(recording.final(), 2, 1, tree.root().string());
}

TEST(FileScannerCancel, IsStickyAndSeenUnderTheLock) {
  FileScanner scanner;
  EXPECT_FALSE(scanner.isCancelled());
  scanner.cancel();
  EXPECT_TRUE(scanner.isCancelled());
  scanner.cancel();
  EXPECT_TRUE(scanner.isCancelled());
}

TEST(FileScannerCancel, BeforeTheCallReadsNothing) {
  TempTree tree;
  tree.file("a.bin", withFragment());
  tree.file("sub/b.bin", withFragment());
  // The counter is a global shared with other tests in this process, so it starts from zero here.
  readCalls = 0;
  FileScanner scanner({}, detail::FileAccess(&failAfterFirstRead));
  scanner.cancel();
  Recording recording;
  scanInto(scanner, tree.root().string(), recording);

  EXPECT_EQ(readCalls, 0);
  EXPECT_TRUE(recording.hits.empty());
  // Even a scan cancelled beforehand reports, exactly twice, with zero counts and no directory, so
  // a caller waiting for progress still hears from it.
  ASSERT_EQ(recording.reports.size(), 2u);
  for (const auto& report : recording.reports) expectReport(report, 0, 0, "");
}

// The most files a scan cancelled while it runs goes on to scan: those of
// the oldest batch and of the batches handed over beyond it.
constexpr std::int64_t kMostFilesHandedOver = (1 + detail::kBatchesAhead) * detail::kBatchSize;

TEST(FileScannerCancel, DuringTheFirstBatchFinishesItAndWhatWasPending) {
  TempTree tree;
  // Enough files that a scan which did not stop would pass the bound.
  for (std::int64_t index = 0; index < kMostFilesHandedOver + 2 * std::int64_t{detail::kBatchSize}; ++index) {
    tree.file("f" + std::to_string(index) + ".bin", withFragment());
  }
  FileScanner scanner;
  Recording recording;
  scanner.scan(
      tree.root().string(),
      [&](Hit hit) {
        scanner.cancel();
        const std::lock_guard guard(recording.lock);
        recording.hits.push_back(std::move(hit));
      },
      recording.onProgress());

  // The walk may have handed over the next few batches while the first
  // ran, and stops at its next entry: the first batch and those are
  // scanned, each file once, and the counts stop at a batch's end.
  const std::int64_t files = recording.final().files;
  EXPECT_GE(files, 256);
  EXPECT_LE(files, kMostFilesHandedOver);
  EXPECT_EQ(recording.hits.size(), static_cast<std::size_t>(files));
  EXPECT_EQ(recording.hitPaths().size(), recording.hits.size());
  expectReport(recording.reports.front(), 256, 0, tree.root().string());
}

TEST(FileScannerCancel, FromAnotherThreadFinishesOnlyTheBatchesHandedOver) {
  TempTree tree;
  for (std::int64_t index = 0; index < kMostFilesHandedOver + 3 * std::int64_t{detail::kBatchSize}; ++index) {
    tree.file("d" + std::to_string(index % 7) + "/f" + std::to_string(index) + ".bin", withFragment());
  }
  FileScanner scanner;
  std::atomic<std::int64_t> filesAtCancel{-1};
  Recording recording;
  scanner.scan(tree.root().string(), recording.onHit(), [&](const FileScanner::Progress& progress) {
    recording.reports.push_back(progress);
    if (filesAtCancel < 0) {
      filesAtCancel = progress.files;
      // Waits for the other thread, so that the cancel lands while the
      // count is known; otherwise a fast scan runs on until it does.
      std::thread([&] { scanner.cancel(); }).join();
    }
  });
  EXPECT_LE(recording.final().files, filesAtCancel + kMostFilesHandedOver);
  EXPECT_EQ(recording.hits.size(), static_cast<std::size_t>(recording.final().files));
}

// What a child wrote, or a text no comparison will take.
std::string orFailure(const std::optional<std::string>& text) { return text.value_or("<child failed>"); }

// The totals and the sorted hit paths of a scan of `root`, as one line.
std::string summaryOfScan(const std::string& root) {
  // The set behind hitPaths() sorts the paths, so the line is the same whichever thread finished
  // first, for example "2 0 /a.bin /b.bin" for two readable files.
  FileScanner scanner;
  Recording recording;
  scanInto(scanner, root, recording);
  std::ostringstream text;
  text << recording.final().files << ' ' << recording.final().unreadable;
  for (const std::string& path : recording.hitPaths()) text << ' ' << path;
  return text.str();
}

TEST(FileScannerWalk, PassesOverSystemFoldersOnlyBelowTheRootThatNamesThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to chroot into a tree that has its own /proc and /mnt";
  TempTree tree;
  // proc, mnt and dev at the top are to be passed over. srv/proc has a system folder's name but
  // lies deeper, and run2 merely begins like /run, so both must be scanned.
  for (const char* relative : {"proc/a.bin", "mnt/b.bin", "dev/c.bin", "home/d.bin", "srv/proc/e.bin", "run2/f.bin"}) {
    tree.file(relative, withFragment());
  }
  (void)Target::all();  // decoded before the fork, so the child needs no files for it
  const auto summaryInTree = [&](const char* root) {
    return orFailure(testing::textFromChild([&] {
      // chroot leaves the working directory where it was, so chdir must follow it. Both happen in
      // a child because a process cannot simply undo its chroot, and the tests after this one need
      // the real root.
      if (::chroot(tree.root().c_str()) != 0 || ::chdir("/") != 0) ::_exit(3);
      return summaryOfScan(root);
    }));
  };
  EXPECT_EQ(summaryInTree("/"), "3 0 /home/d.bin /run2/f.bin /srv/proc/e.bin");
  // /mnt is passed over when reached from "/", but scanned when it is the root the caller named.
  EXPECT_EQ(summaryInTree("/mnt"), "1 0 /mnt/b.bin");
  // However the root is written, the same folders are passed over.
  EXPECT_EQ(summaryInTree("//"), "3 0 /home/d.bin /run2/f.bin /srv/proc/e.bin");
  EXPECT_EQ(summaryInTree("/./"), "3 0 /home/d.bin /run2/f.bin /srv/proc/e.bin");
  EXPECT_EQ(summaryInTree("/mnt/"), "1 0 /mnt/b.bin");
}

TEST(FileScannerWalk, UnreadableFilesAndFoldersCountAndTheWalkGoesOn) {
  TempTree tree;
  tree.file("a.bin", withFragment());
  const auto locked = tree.file("locked.bin", withFragment());
  tree.file("closed/inside.bin", withFragment());
  tree.file("open/b.bin", withFragment());
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);  // mkdtemp made it private to its owner
  // The modes are changed after the files are made. The scan then runs in an unprivileged child,
  // since root would read past these permission bits.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(::chmod(tree.path("closed").c_str(), 0), 0);

  const std::string output =
      orFailure(testing::textFromUnprivilegedChild([&] { return summaryOfScan(tree.root().string()); }));
  // a.bin, locked.bin and open/b.bin were handed to the workers; the locked
  // file and the closed folder are unreadable.
  EXPECT_EQ(output, "3 2 " + under(tree, "a.bin") + ' ' + under(tree, "open/b.bin"));
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

// The scanner a read stops, and the reads made before it stopped.
FileScanner* scannerToStop = nullptr;
// Atomic because a scan may read from several threads. These are globals because the read function
// is handed over as a plain function pointer, which cannot carry state.
std::atomic<int> readsUntilStopped{0};

// Cancels first but still does the real read, so the chunk arrives whole and its finding can be
// reported. scannerToStop must be set before the scan starts, as it is used without a null check.
ssize_t readThenCancel(int fd, void* buffer, std::size_t count) {
  ++readsUntilStopped;
  scannerToStop->cancel();
  return ::read(fd, buffer, count);
}

TEST(FileScannerCancel, ReachesTheFileBeingReadAtItsNextChunk) {
  TempTree tree;
  constexpr std::int64_t kMiB = 1024 * 1024;
  constexpr std::int64_t kSize = 1024 * kMiB;
  // A large sparse file with data every 16 MiB: a finding in the first
  // chunk, another far past it.
  const auto path = tree.path("large.img");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // Gives the file its full 1 GiB length without writing it. The loop below then writes 64 blocks
  // of 4 KiB, one per 16 MiB, or 256 KiB of real data.
  ASSERT_EQ(::ftruncate(fd, kSize), 0);
  for (std::int64_t offset = 0; offset < kSize; offset += 16 * kMiB) {
    Bytes block = filler(4096);
    if (offset == 0) plant(block, 100, derFragment(0));
    if (offset == 512 * kMiB) plant(block, 100, derFragment(1));
    ASSERT_EQ(::pwrite(fd, block.data(), block.size(), offset), 4096);
  }
  ::close(fd);

  FileScanner scanner({}, detail::FileAccess(&readThenCancel));
  scannerToStop = &scanner;
  readsUntilStopped = 0;
  Recording recording;
  scanInto(scanner, path.string(), recording);

  // Stopped after its first read, which counts as read, with its finding.
  EXPECT_EQ(readsUntilStopped, 1);
  ASSERT_EQ(recording.hits.size(), 1u);
  // The second finding, at 512 MiB + 100, must be absent: reporting it would mean the read went on
  // after the cancel.
  EXPECT_EQ(recording.hits[0].found, (std::vector<Found>{{Target::all()[0].name, Encoding::der, 100, 48}}));
  expectReport(recording.final(), 1, 0, "");
}

// The address space this process has mapped, in bytes.
long mappedBytes() {
  // The first number in statm is the total mapped size in pages, so 5000 pages of 4096 bytes give
  // 20,480,000. Returns -1 when the file cannot be opened or parsed, which the caller checks
  // before setting a limit.
  long pages = 0;
  std::FILE* const statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int got = std::fscanf(statm, "%ld", &pages);
  std::fclose(statm);
  return got == 1 ? pages * ::sysconf(_SC_PAGESIZE) : -1;
}

TEST(FileScannerLimits, WithoutMemoryForBuffersFilesCountUnreadableAndNothingCrashes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit in a limited address space";
#endif
  TempTree tree;
  for (const char* name : {"a.bin", "b.bin", "sub/c.bin"}) tree.file(name, withFragment());
  const std::string root = tree.root().string();
  (void)Target::all();
  // `room` is the address space allowed beyond what the child has mapped:
  // too little for any read buffer, or enough for one but not for a thread
  // beside it, so that the caller scans alone.
  const auto scanWithRoom = [&](long room) {
    // The limit is set in a child, as a lowered hard limit would otherwise stay with the test
    // process and starve the tests after this one.
    return orFailure(testing::textFromChild([&] {
      std::string reasons;
      std::mutex lock;
      FileScanner::Options options;
      options.threads = 4;
      options.onUnreadable = [&](const std::string&, std::error_code reason) {
        const std::lock_guard guard(lock);
        reasons += " " + std::to_string(reason.value());
      };
      FileScanner scanner(std::move(options));
      Recording recording;
      // Measured last, after the scanner and recording exist, so that `room` is what remains for
      // the scan itself.
      const long mapped = mappedBytes();
      const rlimit limit{static_cast<rlim_t>(mapped + room), static_cast<rlim_t>(mapped + room)};
      // A failed measurement is caught before setrlimit is called, so a limit worked out from -1
      // is never applied.
      if (mapped < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
      scanInto(scanner, root, recording);
      return std::to_string(recording.final().files) + " " + std::to_string(recording.final().unreadable) + " " +
             std::to_string(recording.hits.size()) + reasons;
    }));
  };
  // Reads as files, unreadable, hits, then one error number per unreadable file. All three files
  // count and fail with ENOMEM, so running out of memory is reported like any other read error.
  EXPECT_EQ(scanWithRoom(2 * 1024 * 1024), "3 3 0 " + std::to_string(ENOMEM) + " " + std::to_string(ENOMEM) + " " +
                                               std::to_string(ENOMEM));
  // No error numbers follow: threads that could not be started are not reported as unreadable
  // files, and all three findings still arrive.
  EXPECT_EQ(scanWithRoom(12 * 1024 * 1024), "3 0 3");
}

}  // namespace
}  // namespace vellum
