// SPDX-License-Identifier: MIT
// The walk over an archive's entries that the scan and the preview share:
// the names and indexes it hands out, and why it ends (the archive's end,
// the entry limit at its figure, plain data, damage), over archives built
// at test time and read as a member's bytes are.
#include "archive/detail/MemberWalk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/detail/ArchiveReader.h"
#include "support/ArchiveBuilder.h"
#include "support/ByteBuilders.h"

namespace vellum {
namespace {

using detail::MemberWalk;
using testing::archive;
using testing::Filter;
using testing::Format;
using End = MemberWalk::End;

// Hands `bytes` out in blocks of `block`, as a member's reader does.
detail::PullBlock pullOf(const Bytes& bytes, std::size_t block = 4096) {
  return [&bytes, block, at = std::size_t{0}]() mutable -> std::optional<ByteView> {
    const ByteView next = ByteView(bytes).subspan(at, std::min(block, bytes.size() - at));
    at += next.size();
    return next;
  };
}

struct Walked {
  std::vector<std::pair<std::string, std::int64_t>> entries;  // name and index
  End end = End::none;
  bool skippedDamage = false;
  bool opened = false;
};

Walked walkOf(const Bytes& bytes, std::string_view containerName, std::int64_t limit) {
  const detail::Utf8Names utf8Names;
  Walked walked;
  detail::PullBlock pull = pullOf(bytes);
  const detail::ArchiveReader reader = detail::newArchiveReader();
  walked.opened = reader && detail::openOnStream(reader.get(), pull);
  if (!walked.opened) return walked;
  MemberWalk walk(reader.get(), containerName, limit);
  while (walk.next()) walked.entries.emplace_back(walk.name(), walk.index());
  walked.end = walk.end();
  walked.skippedDamage = walk.skippedDamage();
  EXPECT_EQ(walk.anyEntry(), !walked.entries.empty());
  return walked;
}

const std::vector<testing::Member>& threeMembers() {
  static const std::vector<testing::Member> members = {
      {"a.pem", testing::bytesOf("first")}, {"dir/b.der", testing::filler(5000)}, {"./c.txt", testing::bytesOf("third")}};
  return members;
}

using Entries = std::vector<std::pair<std::string, std::int64_t>>;
const Entries kThree = {{"a.pem", 0}, {"dir/b.der", 1}, {"c.txt", 2}};

struct Case {
  std::string name;
  Bytes bytes;
  std::string_view containerName;
  std::int64_t limit;
  Entries entries;
  End end;
};

TEST(MemberWalk, HandsOutEveryEntryInOrderAndSaysWhyItEnded) {
  const Bytes tar = archive(Format::gnutar, Filter::none, threeMembers());
  Bytes truncatedTar(tar.begin(), tar.begin() + 512 + 100);
  const std::vector<Case> cases = {
      // Each format, its names as stored but for a leading "./".
      {"zip", archive(Format::zip, Filter::none, threeMembers()), "x.zip", 100, kThree, End::end},
      {"tar", tar, "x.tar", 100, kThree, End::end},
      {"cpio", archive(Format::cpio, Filter::none, threeMembers()), "x.cpio", 100, kThree, End::end},
      {"gzipped tar", archive(Format::gnutar, Filter::gzip, threeMembers()), "x.tgz", 100, kThree, End::end},
      // The entry limit: as many as it allows, and it counts every header.
      {"limit above the entries", tar, "x.tar", 4, kThree, End::end},
      {"limit at the entries", tar, "x.tar", 3, kThree, End::end},
      {"limit one below", tar, "x.tar", 2, {{"a.pem", 0}, {"dir/b.der", 1}}, End::tooManyEntries},
      {"limit of one", tar, "x.tar", 1, {{"a.pem", 0}}, End::tooManyEntries},
      // A single compressed file is its one member, named after it.
      {"compressed file", testing::compressed(Filter::gzip, testing::bytesOf("pem text")), "dir/ca.pem.gz", 100,
       {{"ca.pem", 0}}, End::end},
      // Bytes of no format: plain data, no entry.
      {"plain data", testing::filler(3000), "x.bin", 100, {}, End::plainData},
      // Cut inside its first member's data: the header read, then damage.
      {"truncated tar", truncatedTar, "x.tar", 100, {{"a.pem", 0}}, End::damaged},
  };
  for (const Case& row : cases) {
    const Walked walked = walkOf(row.bytes, row.containerName, row.limit);
    ASSERT_TRUE(walked.opened) << row.name;
    EXPECT_EQ(walked.entries, row.entries) << row.name;
    EXPECT_EQ(walked.end, row.end) << row.name;
  }
}

TEST(MemberWalk, StoredNamesNameOnlyTheEntriesLibarchiveLeavesUnnamed) {
  // Every entry here has a name: the stored names are never asked for.
  const Bytes zip = archive(Format::zip, Filter::none, threeMembers());
  const detail::Utf8Names utf8Names;
  detail::PullBlock pull = pullOf(zip);
  const detail::ArchiveReader reader = detail::newArchiveReader();
  ASSERT_TRUE(reader && detail::openOnStream(reader.get(), pull));
  MemberWalk walk(reader.get(), "x.zip", 100);
  bool asked = false;
  walk.nameUnnamedBy([&asked] {
    asked = true;
    return std::vector<std::string>{"wrong", "wrong", "wrong"};
  });
  Entries entries;
  while (walk.next()) entries.emplace_back(walk.name(), walk.index());
  EXPECT_EQ(entries, kThree);
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace vellum
