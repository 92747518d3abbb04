// SPDX-License-Identifier: MIT
// A scan drops from the page cache the pages it brought in, and leaves the
// pages that were cached before it. Needs root (to see and drop any file's
// pages) and a file system with a page cache that can be dropped, so the
// files are made on a real disk, never on tmpfs. The kernel may reclaim
// any page at any time, which the scan has no say in: a page that was to
// stay counts as kept if it is cached or was reclaimed (the kernel keeps a
// note of each page it reclaims, and none of one dropped on request).
#include "scanning/detail/PageCache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/FileDescriptor.h"
#include "scanning/FileScanner.h"
#include "scanning/detail/FileScan.h"
#include "scanning/detail/HeadReader.h"
#include "support/ArchiveBuilder.h"
#include "support/ByteBuilders.h"

namespace vellum {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr long kTmpfsMagic = 0x01021994;

// Pages of the file at `path` in the cache, in [begin, end) (a range of
// file positions; end -1 means the end of the file).
std::int64_t residentPages(const std::filesystem::path& path, std::int64_t begin = 0, std::int64_t end = -1) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0) return -1;
  const std::int64_t pageSize = ::sysconf(_SC_PAGESIZE);
  if (end < 0) end = status.st_size;
  void* map = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_SHARED, file.get(), 0);
  if (map == MAP_FAILED) return -1;
  std::vector<unsigned char> vector(static_cast<std::size_t>((status.st_size + pageSize - 1) / pageSize));
  const int result = ::mincore(map, static_cast<std::size_t>(status.st_size), vector.data());
  ::munmap(map, static_cast<std::size_t>(status.st_size));
  if (result != 0) return -1;
  std::int64_t count = 0;
  for (std::int64_t page = begin / pageSize; page < (end + pageSize - 1) / pageSize; ++page) {
    count += vector[static_cast<std::size_t>(page)] & 1;
  }
  return count;
}

// Pages of the file at `path` in [begin, end) that the kernel reclaimed,
// as cachestat(2) (Linux 6.5 on) counts them, or 0 where it cannot say.
std::int64_t reclaimedPages(const std::filesystem::path& path, std::int64_t begin, std::int64_t end) {
  constexpr long kCachestat = 451;
  struct Range {
    std::uint64_t offset = 0, length = 0;  // length 0: to the end
  } range{static_cast<std::uint64_t>(begin), end < 0 ? 0 : static_cast<std::uint64_t>(end - begin)};
  struct Stat {
    std::uint64_t cached = 0, dirty = 0, writeback = 0, evicted = 0, recentlyEvicted = 0;
  } stat;
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0 || ::syscall(kCachestat, file.get(), &range, &stat, 0) != 0) return 0;
  return static_cast<std::int64_t>(stat.evicted);
}

// Pages of the file at `path` that were cached before a scan and are
// kept: cached still, or reclaimed by the kernel rather than dropped.
std::int64_t keptPages(const std::filesystem::path& path, std::int64_t begin = 0, std::int64_t end = -1) {
  return residentPages(path, begin, end) + reclaimedPages(path, begin, end);
}

std::int64_t pagesOf(std::int64_t bytes) {
  const std::int64_t pageSize = ::sysconf(_SC_PAGESIZE);
  return (bytes + pageSize - 1) / pageSize;
}

// Whether [0, length) of the file at `path` is cached. A scan can only keep
// what is cached when it starts: a page the kernel reclaims before is read
// again by the scan, and dropped.
bool cached(const std::filesystem::path& path, std::int64_t length) {
  return residentPages(path, 0, length) == pagesOf(length);
}
constexpr const char* kReclaimedBefore = "the kernel reclaimed pages before the scan";

// Reads [0, length) of the file, as another program would, to cache it,
// and no more: without read-ahead past it.
void readInto(const std::filesystem::path& path, std::int64_t length) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  (void)::posix_fadvise(file.get(), 0, 0, POSIX_FADV_RANDOM);
  std::vector<char> buffer(static_cast<std::size_t>(kMiB));
  for (std::int64_t done = 0; done < length;) {
    const ssize_t count = ::read(file.get(), buffer.data(), static_cast<std::size_t>(std::min(kMiB, length - done)));
    if (count <= 0) break;
    done += count;
  }
}

void dropFromCache(const std::filesystem::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  (void)::fdatasync(file.get());
  (void)::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
}

// A folder of files of a few MiB on a real disk, none of them cached. The
// scans run on the default thread count, whose reader reads the first bytes
// of files ahead of the workers, and on a thread count chosen, which reads
// every file on its workers.
class PageCacheTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be told of and drop any file's pages";
    std::string folder = "/var/tmp/vellum-page-cache-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) GTEST_SKIP() << "no folder in /var/tmp";
    root_ = folder;
    struct statfs fs {};
    if (::statfs(root_.c_str(), &fs) != 0 || static_cast<long>(fs.f_type) == kTmpfsMagic) {
      GTEST_SKIP() << "/var/tmp is tmpfs, whose pages cannot be dropped";
    }
    add("hot.bin", 3 * kMiB, 1);
    add("cold.bin", 3 * kMiB, 2);
    add("large/cold.bin", 9 * kMiB, 3);  // three chunks
    add("warm-head.bin", 6 * kMiB, 4);
    add("small.bin", 16 * 1024, 5);
    add("small-warm.bin", 16 * 1024, 7);
    add("small-head.bin", 48 * 1024, 8);
    add("one-chunk.bin", 512 * 1024, 6);  // read in one chunk
    for (const auto& [path, size] : files_) {
      dropFromCache(path);
      if (residentPages(path) != 0) GTEST_SKIP() << "this file system keeps pages it was told to drop";
    }
    readInto(root_ / "hot.bin", 3 * kMiB);
    if (residentPages(root_ / "hot.bin") != pagesOf(3 * kMiB)) GTEST_SKIP() << "this file system keeps no page cache";
  }

  void TearDown() override {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  void add(const std::string& name, std::int64_t size, std::uint32_t seed) {
    const std::filesystem::path path = root_ / name;
    std::filesystem::create_directories(path.parent_path());
    const Bytes bytes = testing::randomBytes(static_cast<std::size_t>(size), seed);
    const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_FALSE(writeAll(file.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    files_.emplace_back(path, size);
  }

  void scan(bool keepCache = false) {
    FileScanner::Options options;
    options.threads = GetParam();
    options.keepCache = keepCache;
    FileScanner scanner(std::move(options));
    scanner.scan(root_.string(), [](Hit) {}, [](const FileScanner::Progress&) {});
  }

  std::filesystem::path root_;
  std::vector<std::pair<std::filesystem::path, std::int64_t>> files_;
};

TEST_P(PageCacheTest, ScanKeepsHotFilesAndDropsWhatItBroughtIn) {
  constexpr std::int64_t kKiB = 1024;
  readInto(root_ / "warm-head.bin", kMiB);  // only its first MiB is cached
  readInto(root_ / "one-chunk.bin", 100 * kKiB);
  readInto(root_ / "small-warm.bin", 16 * kKiB);
  readInto(root_ / "small-head.bin", 16 * kKiB);
  if (!cached(root_ / "hot.bin", 3 * kMiB) || !cached(root_ / "warm-head.bin", kMiB) ||
      !cached(root_ / "one-chunk.bin", 100 * kKiB) || !cached(root_ / "small-warm.bin", 16 * kKiB) ||
      !cached(root_ / "small-head.bin", 16 * kKiB)) {
    GTEST_SKIP() << kReclaimedBefore;
  }
  scan();

  EXPECT_EQ(keptPages(root_ / "hot.bin"), pagesOf(3 * kMiB)) << "a hot file stays cached";
  EXPECT_EQ(residentPages(root_ / "cold.bin"), 0) << "a cold file is dropped after the scan";
  EXPECT_EQ(residentPages(root_ / "large/cold.bin"), 0) << "every chunk of a large cold file is dropped";
  EXPECT_EQ(keptPages(root_ / "warm-head.bin", 0, kMiB), pagesOf(kMiB)) << "the cached head stays";
  EXPECT_EQ(residentPages(root_ / "warm-head.bin", kMiB), 0) << "the rest, read by the scan, is dropped";
  EXPECT_EQ(keptPages(root_ / "one-chunk.bin", 0, 100 * kKiB), pagesOf(100 * kKiB)) << "a cached head stays";
  EXPECT_EQ(residentPages(root_ / "one-chunk.bin", 100 * kKiB), 0) << "the rest of a file of one chunk is dropped";
  EXPECT_EQ(residentPages(root_ / "small.bin"), 0) << "a small cold file is dropped";
  EXPECT_EQ(keptPages(root_ / "small-warm.bin"), pagesOf(16 * kKiB)) << "a small hot file stays cached";
  EXPECT_EQ(keptPages(root_ / "small-head.bin", 0, 16 * kKiB), pagesOf(16 * kKiB)) << "a small file's cached head stays";
  EXPECT_EQ(residentPages(root_ / "small-head.bin", 16 * kKiB), 0) << "the rest of a small file is dropped";
}

// The look at a file's pages comes before any read of it: a read that
// only takes cached pages still starts read-ahead of the rest, which may be
// done by the time the pages are looked at, on a loaded machine nearly
// always. Many files of one chunk, large and small, scanned two at a time,
// give each such read its chance.
TEST_P(PageCacheTest, EveryColdFileOfOneChunkIsDropped) {
  std::vector<std::filesystem::path> cold;
  for (std::uint32_t index = 0; index < 64; ++index) {
    const std::string name = "many/" + std::to_string(index) + ".bin";
    const bool lookedAt = index % 2 == 0;
    add(name, lookedAt ? 256 * 1024 : 32 * 1024, 100 + index);
    dropFromCache(root_ / name);
    // A file too small to be looked at is told cold or warm by a first read
    // of cached pages only, whose own read-ahead may finish before it
    // returns on a fast disk: such a file may keep its pages (the safe
    // side), so only the files looked at are held to the drop.
    if (lookedAt) cold.push_back(root_ / name);
  }
  // The files must be cold for the scan to be judged: a page the kernel
  // kept despite the drop would read as one the scan failed to drop.
  for (const std::filesystem::path& path : cold) {
    if (residentPages(path) != 0) GTEST_SKIP() << path << " kept pages asked to be dropped before the scan";
  }
  scan();
  for (const std::filesystem::path& path : cold) EXPECT_EQ(residentPages(path), 0) << path;
}

// Read on, the cache brings a large file in by ever larger pages, up to
// 2 MiB, and drops one only when asked for all of it: a file read from an
// offset that is no multiple of a chunk (after its head was read ahead)
// must still be dropped whole.
TEST_P(PageCacheTest, EveryPageOfALongColdFileIsDropped) {
  add("long/cold.bin", 64 * kMiB, 40);
  dropFromCache(root_ / "long/cold.bin");
  if (residentPages(root_ / "long/cold.bin") != 0) GTEST_SKIP() << "the file kept pages asked to be dropped";
  scan();
  EXPECT_EQ(residentPages(root_ / "long/cold.bin"), 0);
}

TEST_P(PageCacheTest, WarmScanStaysWarm) {
  for (const auto& [path, size] : files_) readInto(path, size);
  for (const auto& [path, size] : files_) {
    if (!cached(path, size)) GTEST_SKIP() << kReclaimedBefore;
  }
  scan();
  for (const auto& [path, size] : files_) {
    EXPECT_EQ(keptPages(path), pagesOf(size)) << path << ": " << residentPages(path) << " cached, "
                                               << reclaimedPages(path, 0, -1) << " reclaimed";
  }
}

// Asked to keep the cache, a scan leaves every page it read cached, as any
// reader does, so that a scan repeated soon reads from memory.
TEST_P(PageCacheTest, KeepCacheLeavesEveryFileReadCached) {
  scan(true);
  for (const auto& [path, size] : files_) {
    EXPECT_EQ(keptPages(path), pagesOf(size)) << path << ": " << residentPages(path) << " cached, "
                                               << reclaimedPages(path, 0, -1) << " reclaimed";
  }
}

// A file that is to be read again at once, as an archive is unpacked after
// its own bytes are searched, keeps its pages for that read.
// An archive is read twice, searched and then unpacked; once unpacked, the
// pages the scan brought in are dropped as a plain file's are, and those
// that were cached before stay.
TEST_P(PageCacheTest, ArchiveIsDroppedOnceUnpacked) {
  const Bytes tar = testing::archive(testing::Format::gnutar, testing::Filter::none,
                                     {{"one.bin", testing::randomBytes(static_cast<std::size_t>(5 * kMiB), 11)},
                                      {"two.bin", testing::randomBytes(static_cast<std::size_t>(4 * kMiB), 12)}});
  for (const char* name : {"cold.tar", "warm.tar"}) {
    const std::filesystem::path path = root_ / name;
    const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_FALSE(writeAll(file.get(), std::string_view(reinterpret_cast<const char*>(tar.data()), tar.size())));
    dropFromCache(path);
  }
  const auto size = static_cast<std::int64_t>(tar.size());
  readInto(root_ / "warm.tar", 2 * kMiB);
  if (!cached(root_ / "warm.tar", 2 * kMiB)) GTEST_SKIP() << kReclaimedBefore;

  FileScanner::Options options;
  options.archives = true;
  options.threads = GetParam();
  FileScanner scanner(std::move(options));
  scanner.scan(root_.string(), [](Hit) {}, [](const FileScanner::Progress&) {});

  EXPECT_EQ(residentPages(root_ / "cold.tar"), 0) << "of " << pagesOf(size);
  EXPECT_EQ(keptPages(root_ / "warm.tar", 0, 2 * kMiB), pagesOf(2 * kMiB));
  EXPECT_EQ(residentPages(root_ / "warm.tar", 2 * kMiB), 0);
}

TEST_F(PageCacheTest, FileReadAgainKeepsItsPages) {
  const detail::FileScan fileScan(testing::builtInMatcher());
  std::vector<std::uint8_t> buffer(fileScan.bufferSize());
  for (const bool again : {false, true}) {
    for (const char* name : {"cold.bin", "large/cold.bin"}) {
      const std::filesystem::path path = root_ / name;
      dropFromCache(path);
      const auto onFirstChunk = [again](ByteView) { return again; };
      ASSERT_TRUE(fileScan.scan(path.string(), buffer, detail::FinalLink::refuse, nullptr, onFirstChunk).has_value());
      const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(path));
      if (again) {
        EXPECT_EQ(keptPages(path), pagesOf(size)) << name << ", read again";
      } else {
        EXPECT_EQ(residentPages(path), 0) << name;
      }
    }
  }
}

// Asked, the first read of a file tells whether it was cached: how a
// worker tells the reader that stands back on a cached tree that the tree
// is cached no more. Whatever the scan does with the cache.
TEST_F(PageCacheTest, TheFirstReadTellsWhetherTheFileWasCached) {
  readInto(root_ / "small-warm.bin", 16 * 1024);
  if (!cached(root_ / "small-warm.bin", 16 * 1024) || !cached(root_ / "hot.bin", 3 * kMiB)) {
    GTEST_SKIP() << kReclaimedBefore;
  }
  const struct {
    const char* name;
    bool cached;
  } cases[] = {{"hot.bin", true}, {"small-warm.bin", true}, {"cold.bin", false}, {"small.bin", false}};
  for (const detail::CachePolicy policy : {detail::CachePolicy::leaveAsFound, detail::CachePolicy::keep}) {
    const detail::FileScan fileScan(testing::builtInMatcher(), {}, detail::kChunk, nullptr, policy);
    std::vector<std::uint8_t> buffer(fileScan.bufferSize());
    for (const auto& [name, wasCached] : cases) {
      const bool keep = policy == detail::CachePolicy::keep;
      if (!wasCached) dropFromCache(root_ / name);
      const FileDescriptor file(::open((root_ / name).c_str(), O_RDONLY | O_CLOEXEC));
      struct stat status {};
      ASSERT_EQ(::fstat(file.get(), &status), 0);
      detail::FileScan::Start start = fileScan.begin(file.get(), status, false, true);
      ASSERT_TRUE(fileScan.scan(file.get(), buffer, start, nullptr, nullptr, {}).has_value()) << name;
      EXPECT_EQ(start.headWasCached, std::optional<bool>(wasCached)) << name << ", keep " << keep;
    }
  }
}

// The reader that reads heads ahead of the workers tells a cold tree from
// a cached one by its first heads: how the folders come to be listed ahead
// of the walk on a cold tree only.
TEST_F(PageCacheTest, TheReaderFindsAColdFileColdAndACachedOneNot) {
  if (!cached(root_ / "hot.bin", 3 * kMiB)) GTEST_SKIP() << kReclaimedBefore;
  const detail::FileScan fileScan(testing::builtInMatcher(), {}, detail::kChunk, nullptr,
                                  detail::CachePolicy::leaveAsFound);
  for (const auto& [name, wasCached] : {std::pair{"hot.bin", true}, std::pair{"cold.bin", false}}) {
    const std::atomic<bool> stop{false};
    std::atomic<bool> opened{false};
    const auto reader = detail::HeadReader::start(
        [&opened](const detail::ListedFile& listed, detail::OpenedFile& file) {
          file.file = FileDescriptor(::open(listed.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
          if (::fstat(file.file.get(), &file.status) != 0) file.error = {errno, std::generic_category()};
          opened = true;
        },
        fileScan, stop, false);
    if (reader == nullptr) GTEST_SKIP() << "io_uring is refused here";
    const detail::ListedFile listed{(root_ / name).string(), {}, false, 0};
    reader->add({listed});
    // A file asked for before the reader reached it would be the caller's.
    while (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(reader->take(listed), nullptr) << name;
    EXPECT_EQ(reader->findsTreeUncached(), !wasCached) << name;
    reader->done(listed);
  }
}

// A file cached in part is told page by page; one cached whole has nothing
// to drop, and one not cached at all has every page to drop.
TEST_F(PageCacheTest, SeesCachedRunsOfAFile) {
  readInto(root_ / "warm-head.bin", kMiB);
  if (!cached(root_ / "warm-head.bin", kMiB) || !cached(root_ / "hot.bin", 3 * kMiB)) {
    GTEST_SKIP() << kReclaimedBefore;
  }
  using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;
  const struct {
    const char* name;
    Runs runs;
  } cases[] = {
      {"warm-head.bin", Runs{{0, kMiB}}},
      {"cold.bin", Runs{}},
      {"hot.bin", Runs{{0, 3 * kMiB}}},
  };
  for (const auto& [name, runs] : cases) {
    const FileDescriptor file(::open((root_ / name).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    ASSERT_EQ(::fstat(file.get(), &status), 0);
    const std::optional<detail::PageCache> cache = detail::PageCache::before(file.get(), status);
    // No value: nothing to drop, which a count tells of a file cached whole.
    const bool whole = runs == Runs{{0, static_cast<std::int64_t>(status.st_size)}};
    ASSERT_TRUE(cache.has_value() || whole) << name;
    if (cache) {
      EXPECT_EQ(cache->cachedRuns(), runs) << name;
    }
    if (whole && detail::PageCache::countsCheaply()) {
      EXPECT_FALSE(cache.has_value()) << name << " is not looked at";
    }
  }
}

TEST_F(PageCacheTest, SmallFilesAreNotLookedAt) {
  for (const char* name : {"small.bin", "cold.bin"}) {
    const FileDescriptor file(::open((root_ / name).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    ASSERT_EQ(::fstat(file.get(), &status), 0);
    EXPECT_EQ(detail::PageCache::mayDrop(file.get(), status), status.st_size >= detail::kLeastLookedAtFile) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Scans, PageCacheTest, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("ReadAhead") : std::string("OnWorkers");
                         });

}  // namespace
}  // namespace vellum
