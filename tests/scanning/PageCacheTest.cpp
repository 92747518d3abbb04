// A scan drops from the page cache the pages it brought in, and leaves the
// pages that were cached before it. Needs root (to see and drop any file's
// pages) and a file system with a page cache that can be dropped, so the
// files are made on a real disk, never on tmpfs.
#include "scanning/detail/PageCache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/FileDescriptor.h"
#include "scanning/FileScanner.h"
#include "scanning/detail/FileScan.h"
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

std::int64_t pagesOf(std::int64_t bytes) {
  const std::int64_t pageSize = ::sysconf(_SC_PAGESIZE);
  return (bytes + pageSize - 1) / pageSize;
}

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

// A folder of files of a few MiB on a real disk, none of them cached.
class PageCacheTest : public ::testing::Test {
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

  void scan() {
    FileScanner::Options options;
    options.threads = 2;
    FileScanner scanner(std::move(options));
    scanner.scan(root_.string(), [](Hit) {}, [](const FileScanner::Progress&) {});
  }

  std::filesystem::path root_;
  std::vector<std::pair<std::filesystem::path, std::int64_t>> files_;
};

TEST_F(PageCacheTest, ScanKeepsHotFilesAndDropsWhatItBroughtIn) {
  readInto(root_ / "warm-head.bin", kMiB);  // only its first MiB is cached
  readInto(root_ / "one-chunk.bin", 100 * 1024);
  scan();

  EXPECT_EQ(residentPages(root_ / "hot.bin"), pagesOf(3 * kMiB)) << "a hot file stays cached";
  EXPECT_EQ(residentPages(root_ / "cold.bin"), 0) << "a cold file is dropped after the scan";
  EXPECT_EQ(residentPages(root_ / "large/cold.bin"), 0) << "every chunk of a large cold file is dropped";
  EXPECT_EQ(residentPages(root_ / "warm-head.bin", 0, kMiB), pagesOf(kMiB)) << "the cached head stays";
  EXPECT_EQ(residentPages(root_ / "warm-head.bin", kMiB), 0) << "the rest, read by the scan, is dropped";
  EXPECT_EQ(residentPages(root_ / "one-chunk.bin", 0, 100 * 1024), pagesOf(100 * 1024)) << "a cached head stays";
  EXPECT_EQ(residentPages(root_ / "one-chunk.bin", 100 * 1024), 0) << "the rest of a file of one chunk is dropped";
  EXPECT_EQ(residentPages(root_ / "small.bin"), pagesOf(16 * 1024)) << "a small file is left as read";
}

TEST_F(PageCacheTest, WarmScanStaysWarm) {
  for (const auto& [path, size] : files_) readInto(path, size);
  scan();
  for (const auto& [path, size] : files_) EXPECT_EQ(residentPages(path), pagesOf(size)) << path;
}

// A file that is to be read again at once, as an archive is unpacked after
// its own bytes are searched, keeps its pages for that read.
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
      EXPECT_EQ(residentPages(path), again ? pagesOf(size) : 0) << name << (again ? ", read again" : "");
    }
  }
}

TEST_F(PageCacheTest, SeesCachedRunsOfAFile) {
  const std::filesystem::path path = root_ / "warm-head.bin";
  readInto(path, kMiB);
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  ASSERT_EQ(::fstat(file.get(), &status), 0);
  const std::optional<detail::PageCache> cache = detail::PageCache::before(file.get(), status);
  ASSERT_TRUE(cache.has_value());
  using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(cache->cachedRuns(), (Runs{{0, kMiB}}));
}

TEST_F(PageCacheTest, SmallFilesAreNotLookedAt) {
  for (const char* name : {"small.bin", "cold.bin"}) {
    const FileDescriptor file(::open((root_ / name).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    ASSERT_EQ(::fstat(file.get(), &status), 0);
    EXPECT_EQ(detail::PageCache::mayDrop(file.get(), status), status.st_size >= detail::kLeastDroppedFile) << name;
  }
}

}  // namespace
}  // namespace vellum
