// SPDX-License-Identifier: MIT
// With -z, a copy inside an archive is found, or the file is named as not
// fully searched with its reason: never neither. One row for each form that
// once gave "0 found, every file read" while a copy was inside, or cost
// without bound, checked by the hits (against a plain scan of the member's
// bytes, and the preview's window on each finding), the files not fully
// searched and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "archive/ArchiveScan.h"
#include "archive/MemberWindow.h"
#include "cli/ExitStatus.h"
#include "ScannedHits.h"
#include "records/HitFromResults.h"
#include "scanning/FileScanner.h"
#include "support/ArchiveBuilder.h"
#include "support/ByteBuilders.h"
#include "support/ForkedChild.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::archive;
using testing::bytesOf;
using testing::compressed;
using testing::derCertificate;
using testing::Filter;
using testing::Format;
using testing::pemOf;
using testing::TempTree;

Bytes joined(std::initializer_list<ByteView> parts) {
  Bytes bytes;
  for (const ByteView part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

using testing::findingsIn;

// A 512-byte tar header of type `type` for `size` bytes of data.
Bytes tarHeader(std::string_view name, char type, std::int64_t size) {
  Bytes header(512, 0);
  const auto field = [&](std::size_t at, std::size_t width, std::int64_t value) {
    char digits[32];
    const int length = std::snprintf(digits, sizeof digits, "%0*llo", static_cast<int>(width - 1),
                                     static_cast<unsigned long long>(value));
    std::copy(digits, digits + length, header.begin() + static_cast<std::ptrdiff_t>(at));
  };
  std::copy(name.begin(), name.end(), header.begin());
  field(100, 8, 0755);
  field(108, 8, 0);
  field(116, 8, 0);
  field(124, 12, size);
  field(136, 12, 0);
  header[156] = static_cast<std::uint8_t>(type);
  const std::string_view magic = "ustar  ";
  std::copy(magic.begin(), magic.end(), header.begin() + 257);
  std::fill(header.begin() + 148, header.begin() + 156, ' ');
  unsigned sum = 0;
  for (const std::uint8_t byte : header) sum += byte;
  field(148, 7, sum);
  return header;
}

// A .tar.gz of one GNU dumpdir entry declaring `mebibytes` MiB of data, as
// concatenated gzip members so that it is made at once: a few hundred
// bytes per MiB declared.
Bytes dumpdirBomb(int mebibytes) {
  const Bytes mebibyte = compressed(Filter::gzip, Bytes(1 << 20, 0));
  Bytes bomb = compressed(Filter::gzip, tarHeader("dir/", 'D', std::int64_t{mebibytes} << 20));
  for (int index = 0; index < mebibytes; ++index) bomb.insert(bomb.end(), mebibyte.begin(), mebibyte.end());
  const Bytes end = compressed(Filter::gzip, Bytes(1024, 0));
  bomb.insert(bomb.end(), end.begin(), end.end());
  return bomb;
}

// GNU ar as `ar rcD` writes it: modes with permission bits only.
Bytes deterministicAr(const std::vector<testing::Member>& members) {
  Bytes ar = bytesOf("!<arch>\n");
  for (const testing::Member& member : members) {
    char header[61];
    std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", (member.name + "/").c_str(), "0", "0", "0",
                  "644", member.bytes.size());
    ar.insert(ar.end(), header, header + 60);
    ar.insert(ar.end(), member.bytes.begin(), member.bytes.end());
    if (member.bytes.size() % 2 == 1) ar.push_back('\n');
  }
  return ar;
}

std::uint32_t crc32(ByteView bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// An .xz of `content` whose first block declares a 1.5 GiB dictionary, as
// `xz --lzma2=dict=1536MiB` writes: encoded with the writer's own
// dictionary, which decodes the same under a larger one.
Bytes largeDictionaryXz(ByteView content) {
  Bytes xz = compressed(Filter::xz, content);
  constexpr std::size_t kBlock = 12;
  const std::size_t size = (std::size_t{xz.at(kBlock)} + 1) * 4;
  const std::uint8_t flags = xz.at(kBlock + 1);
  EXPECT_EQ(flags & 0xC3, 0) << "one filter and no sizes, as liblzma's stream encoder writes";
  EXPECT_EQ(xz.at(kBlock + 2), 0x21) << "LZMA2";
  xz.at(kBlock + 4) = 37;  // 3 << 29 bytes: 1536 MiB
  const std::uint32_t check = crc32(ByteView(xz.data() + kBlock, size - 4));
  for (int index = 0; index < 4; ++index) xz.at(kBlock + size - 4 + index) = static_cast<std::uint8_t>(check >> (8 * index));
  return xz;
}

// Writes `bytes` at `path` with its first `hole` bytes (zeros) left a hole.
void writeSparse(const std::filesystem::path& path, ByteView bytes, std::size_t hole) {
  for (std::size_t index = 0; index < hole; ++index) ASSERT_EQ(bytes[index], 0);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
  ASSERT_EQ(::pwrite(fd, bytes.data() + hole, bytes.size() - hole, static_cast<off_t>(hole)),
            static_cast<ssize_t>(bytes.size() - hole));
  ::close(fd);
}

struct Row {
  std::string name;
  std::string file;
  Bytes bytes;
  std::map<std::string, Bytes> found;  // member hit path -> the bytes a plain scan of the member searches
  std::string reason{};                // why the file is not fully searched; empty when it is
  int status = kExitFound;
  ArchiveLimits limits{};
  std::size_t hole = 0;  // a leading hole of this many bytes
};

struct Outcome {
  std::map<std::string, Hit> hits;  // by path within the tree
  FileScanner::Progress final;
};

Outcome scanTree(const TempTree& tree, const ArchiveLimits& limits) {
  FileScanner::Options options;
  options.archives = true;
  options.archiveLimits = limits;
  FileScanner scanner(options);
  Outcome outcome;
  std::mutex lock;
  const std::string root = tree.root().string() + "/";
  scanner.scan(
      tree.root().string(),
      [&](Hit hit) {
        const std::lock_guard guard(lock);
        outcome.hits[hit.path.substr(root.size())] = std::move(hit);
      },
      [&](const FileScanner::Progress& progress) { outcome.final = progress; });
  return outcome;
}

// The local entries of a zip of `members`, without its directory.
Bytes localEntriesOnly(const std::vector<testing::Member>& members) {
  const Bytes zip = archive(Format::zip, Filter::none, members);
  const std::string_view directory = "PK\x01\x02";
  const auto at = std::search(zip.begin(), zip.end(), directory.begin(), directory.end());
  return Bytes(zip.begin(), at);
}

// Two xz streams one after the other, as `cat a.xz b.xz` makes: the
// second, whose header only a decoder that reached it sees, declares a
// 1.5 GiB dictionary.
Bytes largeDictionaryInSecondStream(ByteView content) {
  return joined({compressed(Filter::xz, bytesOf("a first stream of nothing\n")), largeDictionaryXz(content)});
}

std::vector<Row> rows() {
  const Bytes der = derCertificate(0);
  const Bytes pem = bytesOf(pemOf(1));
  // A disk image: a boot block of zeros, then a copy.
  const Bytes image = joined({Bytes(4096, 0), der, testing::filler(3000)});
  const Bytes clean = archive(Format::gnutar, Filter::none, {{"readme", bytesOf("nothing here\n")}});
  const Bytes zip = archive(Format::zip, Filter::none, {{"certifi/cacert.pem", pem}});
  const Bytes zipapp = joined({bytesOf("#!/usr/bin/env python3\n"), zip});
  const Bytes data = archive(Format::gnutar, Filter::gzip, {{"./usr/share/ca.pem", pem}});
  const Bytes iso = archive(Format::iso9660, Filter::none, {{"CA.DER", der}});
  return {
      {"zero-led image in .gz", "disk.img.gz", compressed(Filter::gzip, image), {{"disk.img.gz!/disk.img", image}}},
      {"zero-led image in .gz, in a tar", "images.tar",
       archive(Format::gnutar, Filter::none, {{"disk.img.gz", compressed(Filter::gzip, image)}}),
       {{"images.tar!/disk.img.gz!/disk.img", image}}},
      {"data after a tar's end, in .xz", "t.tar.xz", compressed(Filter::xz, joined({clean, pem})),
       {{"t.tar.xz!/t.tar", joined({clean, pem})}}},
      {"zipapp", "app.pyz", zipapp,
       {{"app.pyz!/certifi/cacert.pem", pem}}},
      {"zipapp in a tar", "apps.tar", archive(Format::gnutar, Filter::none, {{"app.pyz", zipapp}}),
       {{"apps.tar!/app.pyz!/certifi/cacert.pem", pem}}},
      {"zipapp, compressed", "app.pyz.gz", compressed(Filter::gzip, zipapp),
       {{"app.pyz.gz!/app.pyz!/certifi/cacert.pem", pem}}},
      {"executable jar too large to keep, in a tar", "jars.tar",
       archive(Format::gnutar, Filter::none,
               {{"app.jar", joined({bytesOf("#!/bin/sh\n"), zip, testing::filler(17 << 20), zip})}}),
       {}, "limit reached: zip with data in front over 16 MiB, inside another archive", kExitTrouble},
      {"self-extracting zip with a long stub, in a tar", "sfx.tar",
       archive(Format::gnutar, Filter::none, {{"setup.exe", joined({testing::filler(200 << 10), zip})}}), {},
       "limit reached: zip with over 128 KiB in front, inside another archive", kExitTrouble},
      {"executable jar past one chunk", "app.jar",
       joined({bytesOf("#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n"), testing::filler(5 << 20), zip}),
       {{"app.jar!/certifi/cacert.pem", pem}}},
      {"GNU ar without type bits", "pkg.deb",
       deterministicAr({{"debian-binary", bytesOf("2.0\n")},
                        {"control.tar.gz", archive(Format::gnutar, Filter::gzip, {{"./control", bytesOf("x\n")}})},
                        {"data.tar.gz", data}}),
       {{"pkg.deb!/data.tar.gz!/usr/share/ca.pem", pem}}},
      // Entries the directory leaves out are read as an unzipper reading
      // front to back reads them, numbered after the listed ones.
      {"zip entry outside the directory", "hidden.zip",
       joined({localEntriesOnly({{"hidden.der", der}}),
               archive(Format::zip, Filter::none, {{"shown.txt", bytesOf("nothing here\n")}})}),
       {{"hidden.zip!/hidden.der", der}}},
      {"replaced copy of a member kept by an update in place", "updated.whl",
       joined({localEntriesOnly({{"certifi/cacert.pem", pem}}),
               archive(Format::zip, Filter::none, {{"certifi/cacert.pem", bytesOf("# emptied\n")}})}),
       {{"updated.whl!/certifi/cacert.pem", pem}}},
      {"entries outside the directory that no stream reads", "junk.zip",
       joined({localEntriesOnly({{"hidden.der", der}}), bytesOf("PK\x03\x04\x14\x00\x00\x00\x63\x00 and no entry"),
               archive(Format::zip, Filter::none, {{"shown.txt", bytesOf("nothing here\n")}})}),
       {{"junk.zip!/hidden.der", der}}, "damaged", kExitFound},
      {"sparse ISO", "disc.iso", iso, {{"disc.iso!/CA.DER", der}}, "", kExitFound, {}, 32768},
      {"dumpdir bomb", "bomb.tar.gz", dumpdirBomb(96), {}, "limit reached: 64 MiB unpacked", kExitTrouble,
       ArchiveLimits{.bytes = std::int64_t{64} << 20}},
      // A file's work past its time: named, what was left unpacked not searched.
      {"no time for work", "slow.tar.gz", archive(Format::gnutar, Filter::gzip, {{"ca.pem", pem}}), {},
       "limit reached: 0 seconds of work", kExitTrouble, ArchiveLimits{.work = std::chrono::milliseconds(0)}},
      {"large-dictionary xz", "key.der.xz", largeDictionaryXz(der), {}, "needs too much memory", kExitTrouble},
      {"large dictionary in a second xz stream", "keys.der.xz", largeDictionaryInSecondStream(der), {},
       "needs too much memory", kExitTrouble},
      {"large dictionary in a second xz stream, in a tar", "keys.tar",
       archive(Format::gnutar, Filter::none, {{"keys.der.xz", largeDictionaryInSecondStream(der)}}), {},
       "needs too much memory", kExitTrouble},
      {"copy in a second xz stream", "two.der.xz",
       joined({compressed(Filter::xz, bytesOf("first\n")), compressed(Filter::xz, der)}),
       {{"two.der.xz!/two.der", joined({bytesOf("first\n"), der})}}},
      {"CSV starting like ASCII cpio", "users.csv", bytesOf("070701,alice,3\n070702,bob,4\n"), {}, "",
       kExitNothingFound},
      {"two bytes of compress", "noise.bin", joined({bytesOf("\x1F\x9D"), testing::filler(700, 0x41)}), {}, "",
       kExitNothingFound},
      {"two bytes of old binary cpio", "noise2.bin", joined({bytesOf("\xC7\x71"), testing::filler(700, 0x42)}), {},
       "", kExitNothingFound},
      {"truncated tar.gz", "cut.tar.gz",
       Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2)), {}, "damaged", kExitTrouble},
  };
}

TEST(FoundOrCounted, EveryFormIsFoundOrNamedWithItsReason) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    TempTree tree;
    const std::filesystem::path path = tree.path(row.file);
    if (row.hole > 0) {
      writeSparse(path, row.bytes, row.hole);
    } else {
      tree.file(row.file, row.bytes);
    }
    const Outcome outcome = scanTree(tree, row.limits);

    std::map<std::string, std::vector<Found>> memberHits;
    for (const auto& [hitPath, hit] : outcome.hits) {
      if (hitPath.find("!/") != std::string::npos) memberHits[hitPath] = hit.found;
    }
    std::map<std::string, std::vector<Found>> expected;
    for (const auto& [hitPath, bytes] : row.found) expected[hitPath] = findingsIn(bytes);
    EXPECT_EQ(memberHits, expected);
    // The preview walks to the same bytes the scan searched.
    for (const auto& [hitPath, bytes] : row.found) {
      if (!outcome.hits.contains(hitPath)) continue;
      const Hit& hit = outcome.hits.at(hitPath);
      for (const Found& found : hit.found) {
        const MemberWindow window = readMemberWindow(MemberPath{path.string(), hit.members}, found.offset, found.length);
        EXPECT_EQ(window.status, MemberWindow::Status::read) << hitPath;
        EXPECT_EQ(window.bytes, Bytes(bytes.begin() + found.offset, bytes.begin() + found.offset + found.length))
            << hitPath;
      }
    }

    std::vector<NotFullySearched> named;
    if (!row.reason.empty()) named.push_back({path.string(), row.reason});
    EXPECT_EQ(outcome.final.notFullySearchedFiles, named);
    EXPECT_EQ(outcome.final.notFullySearched, static_cast<std::int64_t>(named.size()));
    const RootOutcome root{tree.root().string(), static_cast<std::int64_t>(outcome.hits.size()),
                           outcome.final.unreadable, false, false, outcome.final.notFullySearched};
    EXPECT_EQ(exitVerdict({root}, false, false).status, row.status);
  }
}

// A stop ends the unpacking of a file promptly, even inside an entry that
// is not searched as such (a dumpdir declaring a gigabyte): the file is
// read no further than a few blocks past the stop, and a stop is no
// reason to name it.
TEST(FoundOrCounted, AStopEndsABombPromptly) {
  TempTree tree;
  const Bytes bomb = dumpdirBomb(1024);
  const std::filesystem::path path = tree.file("bomb.tar.gz", bomb);
  const std::vector<Target> targets = Target::all();
  ArchiveLimits limits;
  limits.bytes = std::int64_t{64} << 30;
  limits.ratio = 0;
  const ArchiveScan scan(testing::builtInMatcher(), targets, limits);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int looks = 0;
  const ArchiveScanResult result = scan.scan(fd, path.string(), {}, [](Hit) {}, [&] { return ++looks > 8; });
  const off_t readTo = ::lseek(fd, 0, SEEK_CUR);
  ::close(fd);
  EXPECT_TRUE(result.fullySearched()) << result.notFullySearched;
  EXPECT_LT(readTo, static_cast<off_t>(bomb.size() / 8)) << "of " << bomb.size();
}

// Two members of one name: the hit names the second by its index, and the
// preview reads the finding's own bytes there, never the first member's.
TEST(FoundOrCounted, TwoMembersOfOneNameAreToldApartByIndex) {
  const Bytes der = derCertificate(2);
  TempTree tree;
  tree.file("dup.zip", archive(Format::zip, Filter::none, {{"dup.der", testing::filler(600, 0x30)}, {"dup.der", der}}));
  const Outcome outcome = scanTree(tree, {});
  ASSERT_EQ(outcome.hits.size(), 1u);
  const Hit& hit = outcome.hits.begin()->second;
  EXPECT_EQ(outcome.hits.begin()->first, "dup.zip!/dup.der");
  EXPECT_EQ(hit.members, (std::vector<Member>{{"dup.der", 1}}));
  ASSERT_EQ(hit.found, findingsIn(der));
  const Found& found = hit.found.front();
  const MemberWindow window =
      readMemberWindow(MemberPath{tree.path("dup.zip").string(), hit.members}, found.offset, found.length);
  ASSERT_EQ(window.status, MemberWindow::Status::read);
  EXPECT_EQ(window.bytes, Bytes(der.begin() + found.offset, der.begin() + found.offset + found.length));
  const MemberWindow first =
      readMemberWindow(MemberPath{tree.path("dup.zip").string(), {{"dup.der", 0}}}, found.offset, found.length);
  EXPECT_NE(first.bytes, window.bytes);
}

// The large-dictionary files under an address-space limit far below what
// their headers declare: the scan names each and never asks for that
// memory (a failed allocation would make it "damaged", or end the child),
// wherever in the file the header stands.
TEST(FoundOrCounted, ALargeDictionaryIsRefusedBeforeItsMemoryIsTaken) {
  for (const auto& [name, bytes] : {std::pair{"first stream", largeDictionaryXz(derCertificate(1))},
                                    std::pair{"second stream", largeDictionaryInSecondStream(derCertificate(1))}}) {
    SCOPED_TRACE(name);
    TempTree tree;
    tree.file("key.der.xz", bytes);
    const std::optional<std::string> reason = testing::textFromChild([&] {
      // The scanner's threads and buffers are set up first; then a limit of
      // what is mapped now and 512 MiB more.
      FileScanner::Options options;
      options.archives = true;
      options.threads = 1;
      std::FILE* status = std::fopen("/proc/self/statm", "r");
      unsigned long pages = 0;
      if (status == nullptr || std::fscanf(status, "%lu", &pages) != 1) ::_exit(3);
      std::fclose(status);
      const rlim_t limitBytes =
          static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{512} << 20);
      const rlimit limit{limitBytes, limitBytes};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
      FileScanner scanner(options);
      std::string text;
      scanner.scan(tree.root().string(), [](Hit) {},
                   [&](const FileScanner::Progress& progress) {
                     for (const NotFullySearched& file : progress.notFullySearchedFiles) text += file.reason;
                   });
      return text;
    });
    EXPECT_EQ(reason, std::optional<std::string>("needs too much memory"));
  }
}

}  // namespace
}  // namespace vellum
