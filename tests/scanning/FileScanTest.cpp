// SPDX-License-Identifier: MIT
#include "scanning/detail/FileScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <thread>

#include "ReadFaults.h"
#include "base/FileDescriptor.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum::detail {
namespace {

using vellum::testing::base64Piece;
using vellum::testing::builtInMatcher;
using vellum::testing::derFragment;
using vellum::testing::failAfterFirstRead;
using vellum::testing::filler;
using vellum::testing::plant;
using vellum::testing::randomBytes;
using vellum::testing::TempTree;

constexpr std::int64_t kMiB = 1024 * 1024;

ssize_t failEveryRead(int, void*, std::size_t) {
  errno = EIO;
  return -1;
}

// Returns at most 1,000 bytes per call, as a pipe or network file might.
ssize_t shortRead(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, std::min<std::size_t>(count, 1000)); }

// Interrupted by a signal before every other read.
ssize_t interruptedRead(int fd, void* buffer, std::size_t count) {
  thread_local bool interrupt = false;
  interrupt = !interrupt;
  if (interrupt) {
    errno = EINTR;
    return -1;
  }
  return ::read(fd, buffer, count);
}

// One file scan with its own buffer, as a worker holds it.
struct Scanner {
  explicit Scanner(ReadFunction read = &::read, std::int64_t chunk = kChunk)
      : scan(builtInMatcher(), FileAccess(read), chunk), buffer(std::make_unique<std::uint8_t[]>(scan.bufferSize())) {}

  std::optional<MatchResults> operator()(const std::filesystem::path& path) const {
    return scan.scan(path.string(), {buffer.get(), scan.bufferSize()});
  }

  FileScan scan;
  std::unique_ptr<std::uint8_t[]> buffer;
};

// The entries of `results` as a list, for comparison.
std::vector<std::pair<Match, Location>> entries(const MatchResults& results) {
  std::vector<std::pair<Match, Location>> list;
  results.forEach([&](const Match& match, const Location& location) { list.emplace_back(match, location); });
  return list;
}

Bytes fileWith(std::size_t size, std::size_t position, ByteView pattern) {
  Bytes bytes = filler(size);
  plant(bytes, position, pattern);
  return bytes;
}

TEST(FileScan, OutcomeByKindOfPath) {
  TempTree tree;
  const Bytes withKey = fileWith(500, 100, derFragment(1));
  const auto found = tree.file("found.bin", withKey);
  const auto plain = tree.file("plain.bin", filler(500));
  const auto empty = tree.file("empty.bin", Bytes{});
  const auto link = tree.symlink("link.bin", found);
  const auto pipe = tree.fifo("pipe");
  const auto folder = tree.dir("folder");
  const Scanner scan;

  const auto hit = scan(found);
  ASSERT_TRUE(hit);
  EXPECT_EQ(entries(*hit), (std::vector<std::pair<Match, Location>>{{{1, Encoding::der}, {100, 48}}}));

  // Not a regular file once opened: neither a hit nor unreadable. The pipe
  // must not block the open.
  for (const auto& path : {plain, empty, pipe, folder}) {
    const auto results = scan(path);
    ASSERT_TRUE(results) << path;
    EXPECT_TRUE(results->empty()) << path;
  }
  // Cannot be opened: unreadable.
  EXPECT_FALSE(scan(link)) << "a symbolic link in the file's place is not followed";
  EXPECT_FALSE(scan(tree.path("missing.bin")));
}

// Every seam of a small chunk: a pattern placed at each position from well
// before the first seam to past the third is found at its true offset.
TEST(FileScan, FindsPatternsAcrossEverySeamAtTheirTrueOffsets) {
  TempTree tree;
  constexpr std::int64_t chunk = 64;  // shorter than a DER pattern plus the carry
  const Scanner scan(&::read, chunk);
  const std::pair<Match, Bytes> patterns[] = {{{1, Encoding::der}, derFragment(1)},
                                             {{3, Encoding::base64}, base64Piece(3, 7)}};
  for (const auto& [match, pattern] : patterns) {
    for (std::size_t position = 0; position <= 4 * chunk; ++position) {
      // A fresh name each time: rewriting one file makes the file system
      // flush it on every truncation.
      const auto path = tree.file("sweep-" + std::to_string(pattern.size()) + "-" + std::to_string(position),
                                  fileWith(5 * chunk, position, pattern));
      const auto results = scan(path);
      ASSERT_TRUE(results);
      const std::int64_t offset = static_cast<std::int64_t>(position);
      const std::int64_t length = static_cast<std::int64_t>(pattern.size());
      EXPECT_EQ(entries(*results), (std::vector<std::pair<Match, Location>>{{match, {offset, length}}}))
          << "pattern of " << pattern.size() << " bytes at " << position;
    }
  }
}

// The same with the real 4 MiB chunk, around the first and second seams
// and inside the third chunk.
TEST(FileScan, FindsPatternsAroundFourMebibyteSeams) {
  TempTree tree;
  const Scanner scan;
  const Bytes der = derFragment(2);
  const std::int64_t positions[] = {
      4 * kMiB - 49, 4 * kMiB - 48, 4 * kMiB - 4, 4 * kMiB - 1, 4 * kMiB,  // first seam
      8 * kMiB - 48, 8 * kMiB - 20, 8 * kMiB,                            // second seam
      8 * kMiB + 1000,                                                   // third chunk
  };
  for (const std::int64_t position : positions) {
    const auto path = tree.file("big-" + std::to_string(position), fileWith(static_cast<std::size_t>(position) + 48 + 100,
                                                    static_cast<std::size_t>(position), der));
    const auto results = scan(path);
    ASSERT_TRUE(results);
    EXPECT_EQ(entries(*results), (std::vector<std::pair<Match, Location>>{{{2, Encoding::der}, {position, 48}}}))
        << "at " << position;
  }
}

TEST(FileScan, KeepsTheFirstOccurrenceOfEachMatch) {
  TempTree tree;
  const Scanner scan;
  const Target& target = Target::all().at(3);
  const Bytes& certificate = target.certificate;

  // Two whole certificates, the second past the first seam: one finding, at
  // the key fragment of the first copy.
  Bytes twice = filler(static_cast<std::size_t>(5 * kMiB));
  plant(twice, 300, certificate);
  plant(twice, static_cast<std::size_t>(4 * kMiB + 10), certificate);
  const auto results = scan(tree.file("twice.der", twice));
  ASSERT_TRUE(results);
  EXPECT_EQ(entries(*results),
            (std::vector<std::pair<Match, Location>>{{{3, Encoding::der}, {300 + target.keyOffset + 16, 48}}}));
}

TEST(FileScan, ShortAndInterruptedReadsFindTheSameAsWholeReads) {
  TempTree tree;
  Bytes bytes = randomBytes(static_cast<std::size_t>(kMiB) + 5000);
  plant(bytes, 999, base64Piece(0, 4));   // across the first short read's end
  plant(bytes, 70'000, derFragment(0));
  plant(bytes, static_cast<std::size_t>(kMiB) + 10, derFragment(3));
  const auto path = tree.file("mixed.bin", bytes);

  const auto whole = Scanner()(path);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->size(), 3u);
  EXPECT_EQ(whole->find({0, Encoding::base64}), (Location{999, 20}));
  for (const ReadFunction read : {&shortRead, &interruptedRead}) {
    const auto results = Scanner(read)(path);
    ASSERT_TRUE(results);
    EXPECT_EQ(entries(*results), entries(*whole));
  }
}

TEST(FileScan, ReadFailureIsUnreadableOnlyWithoutAFinding) {
  TempTree tree;
  const auto found = tree.file("found.bin", fileWith(1000, 10, derFragment(0)));
  const auto plain = tree.file("plain.bin", filler(1000));

  // The second read fails after the first found the fragment: still a hit.
  // Reads of 512 bytes, so that each file takes more than one.
  constexpr std::int64_t kTwoReads = 512;
  const auto afterFinding = Scanner(&failAfterFirstRead, kTwoReads)(found);
  ASSERT_TRUE(afterFinding);
  EXPECT_EQ(entries(*afterFinding), (std::vector<std::pair<Match, Location>>{{{0, Encoding::der}, {10, 48}}}));

  EXPECT_FALSE(Scanner(&failAfterFirstRead, kTwoReads)(plain)) << "failure before any finding";
  EXPECT_FALSE(Scanner(&failEveryRead)(found)) << "failure of the first read";
}


// A read of fewer bytes than asked for, at the size the file had when
// opened, is its end: a file smaller than a chunk costs one read, not a
// second one of nothing, and a copy at its very end is still found.
std::atomic<int> readsCounted{0};

ssize_t countedRead(int fd, void* buffer, std::size_t count) {
  ++readsCounted;
  return ::read(fd, buffer, count);
}

TEST(FileScan, AShortReadAtTheFileSizeIsTheEnd) {
  constexpr std::int64_t kSmallChunk = 512;
  const struct {
    std::size_t size;
    int reads;
  } cases[] = {{300, 1}, {1000, 2}, {1024, 3}, {1500, 3}};  // 1024: two whole chunks, then the read of nothing
  for (const auto& [size, reads] : cases) {
    TempTree tree;
    const std::size_t at = size - derFragment(0).size();
    const auto path = tree.file("file.bin", fileWith(size, at, derFragment(0)));
    readsCounted = 0;
    const auto results = Scanner(&countedRead, kSmallChunk)(path);
    ASSERT_TRUE(results.has_value()) << size;
    EXPECT_EQ(entries(*results), (std::vector<std::pair<Match, Location>>{
                                     {{0, Encoding::der}, {static_cast<std::int64_t>(at), 48}}}))
        << size;
    EXPECT_EQ(readsCounted, reads) << size;
  }
}

// A stream has no size: a short read is only what has arrived so far.
TEST(FileScan, AStreamIsReadOnPastAShortRead) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const FileDescriptor readEnd(ends[0]);
  Bytes bytes = filler(2000);
  plant(bytes, 1500, derFragment(1));
  std::thread writer([&] {
    const FileDescriptor writeEnd(ends[1]);
    // The first part alone, then the rest once the scan has had time to
    // read it: that read comes back short.
    ASSERT_EQ(::write(writeEnd.get(), bytes.data(), 100), 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::write(writeEnd.get(), bytes.data() + 100, bytes.size() - 100), static_cast<ssize_t>(bytes.size() - 100));
  });
  const Scanner scanner;
  const auto results = scanner.scan.scan(readEnd.get(), {scanner.buffer.get(), scanner.scan.bufferSize()}, nullptr, {},
                                         true);
  writer.join();
  ASSERT_TRUE(results.has_value());
  EXPECT_EQ(entries(*results), (std::vector<std::pair<Match, Location>>{{{1, Encoding::der}, {1500, 48}}}));
}

// --- Files that change while they are read ---------------------------------

// A change made to the file under scan right after its first read, through
// the read seam: the scan then goes on with whatever the file has become.
std::function<void()> changeAfterFirstRead;

ssize_t readThenChange(int fd, void* buffer, std::size_t count) {
  const ssize_t got = ::read(fd, buffer, count);
  if (changeAfterFirstRead) std::exchange(changeAfterFirstRead, nullptr)();
  return got;
}

struct MidScanCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> change;
  std::vector<std::pair<Match, Location>> expected;
};

TEST(FileScan, FilesThatChangeWhileReadGiveWhatWasReadAndNeverFail) {
  constexpr std::int64_t kSmallChunk = 64;
  const std::pair<Match, Location> derAt10{{0, Encoding::der}, {10, 48}};
  const std::pair<Match, Location> base64At200{{1, Encoding::base64}, {200, 20}};
  const std::pair<Match, Location> grownDerAt300{{2, Encoding::der}, {300, 48}};
  const auto replaceWith = [](auto make) {
    return [make](const std::filesystem::path& path) {
      std::filesystem::rename(path, path.string() + ".old");
      make(path);
    };
  };
  const MidScanCase cases[] = {
      {"shrinks", [](const auto& path) { std::filesystem::resize_file(path, 100); }, {derAt10}},
      {"grows",
       [](const auto& path) {
         std::ofstream out(path, std::ios::binary | std::ios::app);
         const Bytes grown = derFragment(2);
         out.write(reinterpret_cast<const char*>(grown.data()), static_cast<std::streamsize>(grown.size()));
       },
       {derAt10, base64At200, grownDerAt300}},
      {"is replaced by a folder", replaceWith([](const auto& path) { std::filesystem::create_directory(path); }),
       {derAt10, base64At200}},
      {"is replaced by a named pipe", replaceWith([](const auto& path) { ::mkfifo(path.c_str(), 0600); }),
       {derAt10, base64At200}},
      {"is deleted", [](const auto& path) { std::filesystem::remove(path); }, {derAt10, base64At200}},
  };
  for (const MidScanCase& one : cases) {
    SCOPED_TRACE(one.name);
    TempTree tree;
    Bytes bytes = fileWith(300, 10, derFragment(0));
    plant(bytes, 200, base64Piece(1, 4));
    const auto path = tree.file("changing.bin", bytes);
    changeAfterFirstRead = [&] { one.change(path); };

    const auto results = Scanner(&readThenChange, kSmallChunk)(path);

    EXPECT_FALSE(changeAfterFirstRead) << "the change was never made";
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(entries(*results), one.expected);
  }
}

}  // namespace
}  // namespace vellum::detail

// --- Stops and holes --------------------------------------------------------

namespace vellum::detail {
namespace {

// A stop that the read seam sets after a given number of reads.
std::atomic<bool> stopFlag{false};
std::atomic<int> readsBeforeStop{0};
std::atomic<int> readsMade{0};

ssize_t readThenStop(int fd, void* buffer, std::size_t count) {
  if (++readsMade == readsBeforeStop) stopFlag = true;
  return ::read(fd, buffer, count);
}

TEST(FileScan, AStopEndsTheFileBetweenChunksWithWhatWasFound) {
  TempTree tree;
  constexpr std::int64_t kSmallChunk = 64;
  Bytes bytes = fileWith(64 * 40, 10, derFragment(0));
  plant(bytes, 64 * 30, base64Piece(1, 2));
  const auto found = tree.file("found.bin", bytes);
  const auto plain = tree.file("plain.bin", filler(64 * 40));
  const FileScan scan(builtInMatcher(), FileAccess(&readThenStop), kSmallChunk, &stopFlag);
  const auto buffer = std::make_unique<std::uint8_t[]>(scan.bufferSize());

  for (const auto& [path, expected] : {std::pair{found, std::vector<std::pair<Match, Location>>{{{0, Encoding::der}, {10, 48}}}},
                                       std::pair{plain, std::vector<std::pair<Match, Location>>{}}}) {
    stopFlag = false;
    readsMade = 0;
    readsBeforeStop = 2;
    const auto results = scan.scan(path.string(), {buffer.get(), scan.bufferSize()});
    // Read so far and no further: a result, not an unreadable file.
    ASSERT_TRUE(results) << path;
    EXPECT_EQ(entries(*results), expected) << path;
    EXPECT_EQ(readsMade, 2) << path;
  }
}

std::atomic<std::int64_t> bytesRead{0};

ssize_t countingRead(int fd, void* buffer, std::size_t count) {
  const ssize_t got = ::read(fd, buffer, count);
  if (got > 0) bytesRead += got;
  return got;
}

// Writes a file of `size` bytes that holds `pieces` and holes elsewhere.
void writeSparse(const std::filesystem::path& path, std::int64_t size,
                 const std::vector<std::pair<std::int64_t, Bytes>>& pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  for (const auto& [offset, bytes] : pieces) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  }
  ::close(fd);
}

// How many bytes at the end (or the start) of `pattern` are zero.
std::size_t zerosAtEnd(const Bytes& pattern) {
  std::size_t count = 0;
  while (count < pattern.size() && pattern[pattern.size() - 1 - count] == 0) ++count;
  return count;
}
std::size_t zerosAtStart(const Bytes& pattern) {
  std::size_t count = 0;
  while (count < pattern.size() && pattern[count] == 0) ++count;
  return count;
}

TEST(FileScan, HolesAreNotReadAndChangeNoResult) {
  constexpr std::int64_t kBlock = 64 * 1024;  // larger than any file system's block
  constexpr std::int64_t kHoleStart = kBlock;
  constexpr std::int64_t kHoleEnd = kMiB;
  constexpr std::int64_t kSize = 2 * kMiB;  // data up to kHoleEnd + kBlock, then a hole to the end

  // Each case puts `pattern` with its first byte at `start`, its bytes in
  // a hole left out; the rest of the data is filler.
  struct Placement {
    std::string name;
    Bytes pattern;
    std::int64_t start;
  };
  std::vector<Placement> placements;
  for (std::size_t target = 0; target < 4; ++target) {
    const Bytes der = derFragment(target);
    const auto length = static_cast<std::int64_t>(der.size());
    const std::string name = "DER " + std::to_string(target);
    placements.push_back({name + " ending at the hole", der, kHoleStart - length});
    placements.push_back({name + " starting after the hole", der, kHoleEnd});
    placements.push_back({name + " ending before the last hole", der, kHoleEnd + kBlock - length});
    for (const std::int64_t cut : {1, 20, 47}) {
      placements.push_back({name + " cut by the hole's start", der, kHoleStart - length + cut});
      placements.push_back({name + " cut by the hole's end", der, kHoleEnd - cut});
    }
    // A pattern whose zero bytes fall in the hole is there in full: found
    // when every byte is read, so it must be found past the hole too. (No
    // built-in DER fragment starts or ends in a zero today; these cases
    // guard the zeros searched at a hole's edges should one come to.)
    if (const auto zeros = static_cast<std::int64_t>(zerosAtEnd(der)); zeros > 0) {
      placements.push_back({name + " with its zero tail in the hole", der, kHoleStart - length + zeros});
    }
    if (const auto zeros = static_cast<std::int64_t>(zerosAtStart(der)); zeros > 0) {
      placements.push_back({name + " with its zero head in the hole", der, kHoleEnd - zeros});
    }
  }
  placements.push_back({"Base64 ending at the hole", base64Piece(2, 5), kHoleStart - 20});
  placements.push_back({"Base64 starting after the hole", base64Piece(3, 1), kHoleEnd});

  TempTree tree;
  for (std::size_t index = 0; index < placements.size(); ++index) {
    const Placement& placement = placements[index];
    std::vector<std::pair<std::int64_t, Bytes>> pieces = {{0, filler(kBlock)}, {kHoleEnd, filler(kBlock)}};
    Bytes every(static_cast<std::size_t>(kSize), 0);
    for (auto& [offset, bytes] : pieces) {
      for (std::int64_t at = 0; at < static_cast<std::int64_t>(placement.pattern.size()); ++at) {
        const std::int64_t inPiece = placement.start + at - offset;
        if (inPiece >= 0 && inPiece < static_cast<std::int64_t>(bytes.size())) {
          bytes[static_cast<std::size_t>(inPiece)] = placement.pattern[static_cast<std::size_t>(at)];
        }
      }
      std::copy(bytes.begin(), bytes.end(), every.begin() + offset);
    }
    // What reading every byte finds: the matcher over the whole file at once.
    MatchResults expected;
    builtInMatcher().matches(ByteView(every.data(), every.size()), 0, expected);
    if (placement.name.find(" cut ") == std::string::npos) {
      EXPECT_FALSE(expected.empty()) << placement.name;
    }

    const auto sparse = tree.path("sparse-" + std::to_string(index));
    ASSERT_NO_FATAL_FAILURE(writeSparse(sparse, kSize, pieces));
    struct stat status {};
    ASSERT_EQ(::stat(sparse.c_str(), &status), 0);
    if (status.st_blocks * 512 >= status.st_size) GTEST_SKIP() << "this file system keeps no holes";

    for (const std::int64_t chunk : {std::int64_t{64}, kChunk}) {
      SCOPED_TRACE(placement.name + ", chunk " + std::to_string(chunk));
      const FileScan scan(builtInMatcher(), FileAccess(&countingRead), chunk);
      const auto buffer = std::make_unique<std::uint8_t[]>(scan.bufferSize());
      bytesRead = 0;
      const auto results = scan.scan(sparse.string(), {buffer.get(), scan.bufferSize()});
      EXPECT_LT(bytesRead, kSize / 2) << "the holes were read";
      ASSERT_TRUE(results);
      EXPECT_EQ(entries(*results), entries(expected));
    }
  }
}

}  // namespace
}  // namespace vellum::detail
