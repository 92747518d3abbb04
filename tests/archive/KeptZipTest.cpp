// SPDX-License-Identifier: MIT
// A zip with data in front, met as a member: which members are kept and
// opened from memory, and why one that ends like a zip is not (no entry in
// its first block, over the size kept, dropped, opened from its start).
// The kept bytes arrive as a member's blocks do, in pieces.
#include "archive/detail/KeptZip.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/ArchiveBuilder.h"
#include "support/ByteBuilders.h"

namespace vellum {
namespace {

using detail::kKeptZipLead;
using detail::kKeptZipLimit;
using detail::KeptZip;
using testing::archive;
using testing::Filter;
using testing::Format;

// `lead` bytes of filler, then a zip of one member named "ca.der".
Bytes zipBehind(std::size_t lead, std::size_t memberSize = 100) {
  Bytes bytes = testing::filler(lead);
  const Bytes zip = archive(Format::zip, Filter::none, {{"ca.der", testing::randomBytes(memberSize, 3)}});
  bytes.insert(bytes.end(), zip.begin(), zip.end());
  return bytes;
}

// A zip behind filler, `total` bytes in all, its entry header in the first
// block.
Bytes zipOfSize(std::size_t total) {
  const Bytes zip = zipBehind(0, kKeptZipLimit - 100'000);
  Bytes bytes = testing::filler(total - zip.size());
  bytes.insert(bytes.end(), zip.begin(), zip.end());
  return bytes;
}

// The names of the entries `kept` opens to, or none when it opens none.
std::vector<std::string> entriesOf(const KeptZip& kept) {
  std::vector<std::string> names;
  const detail::ArchiveReader reader = kept.open();
  if (!reader) return names;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) names.emplace_back(archive_entry_pathname(entry));
  return names;
}

enum class Then { nothing, drop, openedFromStart };

struct Case {
  std::string name;
  Bytes member;
  std::size_t block;  // the size of each piece added, as a member's blocks
  Then then;
  bool opens;
  bool overLimit;
  bool noEntryInFront;
  bool openedFromStart;
};

TEST(KeptZip, KeepsAndOpensOnlyAZipWithItsFirstEntryInTheFirstBlock) {
  const std::size_t block = kKeptZipLead;
  const std::vector<Case> cases = {
      {"a zip alone", zipBehind(0), block, Then::nothing, true, false, false, false},
      {"a zip behind a script", zipBehind(200), block, Then::nothing, true, false, false, false},
      // The entry header must begin within the first piece, at most
      // kKeptZipLead bytes in.
      {"entry header ending the first block", zipBehind(block - 4), block, Then::nothing, true, false, false, false},
      {"entry header across the first seam", zipBehind(block - 3), block, Then::nothing, false, false, true, false},
      {"entry header in the second block", zipBehind(block + 10), block, Then::nothing, false, false, true, false},
      {"first pieces smaller than the lead", zipBehind(1000), 512, Then::nothing, false, false, true, false},
      // The size kept, at it and past it.
      {"a member of exactly the limit", zipOfSize(kKeptZipLimit), block, Then::nothing, true, false, false, false},
      {"one byte past the limit", zipOfSize(kKeptZipLimit + 1), block, Then::nothing, false, true, false, false},
      // Told to keep nothing more.
      {"dropped", zipBehind(200), block, Then::drop, false, false, false, false},
      {"opened from its start", zipBehind(0), block, Then::openedFromStart, false, false, false, true},
      // Not a zip at all: kept while it could be one, never opened.
      {"entry header but no end", testing::bytesOf("PK\x03\x04 and then nothing of a zip"), block, Then::nothing, false,
       false, false, false},
  };
  for (const Case& row : cases) {
    KeptZip kept;
    for (std::size_t at = 0; at < row.member.size(); at += row.block) {
      kept.add(ByteView(row.member).subspan(at, std::min(row.block, row.member.size() - at)));
    }
    if (row.then == Then::drop) kept.drop();
    if (row.then == Then::openedFromStart) kept.openedFromStart();
    const std::vector<std::string> entries = entriesOf(kept);
    EXPECT_EQ(entries, row.opens ? std::vector<std::string>{"ca.der"} : std::vector<std::string>{}) << row.name;
    EXPECT_EQ(kept.overLimit(), row.overLimit) << row.name;
    EXPECT_EQ(kept.noEntryInFront(), row.noEntryInFront) << row.name;
    EXPECT_EQ(kept.wasOpenedFromStart(), row.openedFromStart) << row.name;
  }
}

TEST(KeptZip, EndsLikeZipWhereverTheTailBegins) {
  const Bytes zip = zipBehind(300);
  // The end record found in any tail that holds it whole, at any offset.
  for (const std::size_t tail : {std::size_t{22}, std::size_t{47}, std::size_t{200}, zip.size()}) {
    const ByteView bytes = ByteView(zip).last(tail);
    EXPECT_TRUE(KeptZip::endsLikeZip(bytes, static_cast<std::int64_t>(zip.size() - tail))) << tail;
  }
  EXPECT_FALSE(KeptZip::endsLikeZip(ByteView(zip).last(21), static_cast<std::int64_t>(zip.size() - 21)));
  EXPECT_FALSE(KeptZip::endsLikeZip(ByteView(zip).first(zip.size() - 1), 0));
  const Bytes plain = testing::filler(500);
  EXPECT_FALSE(KeptZip::endsLikeZip(plain, 0));
}

}  // namespace
}  // namespace vellum
