// SPDX-License-Identifier: MIT
// A sparse member of a tar (a file that declares far more bytes than it
// stores) is searched through its data and the edges of its holes, at true
// offsets, without its holes counting as unpacked bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include "archive/MemberPath.h"
#include "archive/MemberWindow.h"
#include "scanning/FileScanner.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

struct Region {
  std::int64_t offset;
  Bytes bytes;
};

// An old-style GNU tar with one sparse member "big.img" of `size` bytes
// whose data regions are `regions` (at most four, in order); the rest is
// holes. Built by hand: libarchive's writer wants a sparse file's holes
// written out as zeros, which for gigabytes would take too long.
Bytes sparseTar(std::int64_t size, const std::vector<Region>& regions) {
  constexpr std::size_t kBlock = 512;
  Bytes header(kBlock, 0);
  const auto field = [&](std::size_t at, std::size_t width, std::int64_t value) {
    // Octal, zero-padded, ending in a NUL.
    char digits[32];
    const int length = std::snprintf(digits, sizeof digits, "%0*llo", static_cast<int>(width - 1),
                                     static_cast<unsigned long long>(value));
    std::copy(digits, digits + length, header.begin() + static_cast<std::ptrdiff_t>(at));
  };
  const std::string name = "big.img";
  std::copy(name.begin(), name.end(), header.begin());
  std::int64_t stored = 0;
  for (const Region& region : regions) stored += static_cast<std::int64_t>(region.bytes.size());
  field(100, 8, 0644);
  field(108, 8, 0);
  field(116, 8, 0);
  field(124, 12, stored);
  field(136, 12, 0);
  header[156] = 'S';
  const std::string magic = "ustar  ";
  std::copy(magic.begin(), magic.end(), header.begin() + 257);
  for (std::size_t index = 0; index < regions.size(); ++index) {
    field(386 + index * 24, 12, regions[index].offset);
    field(386 + index * 24 + 12, 12, static_cast<std::int64_t>(regions[index].bytes.size()));
  }
  field(483, 12, size);
  std::fill(header.begin() + 148, header.begin() + 156, ' ');
  unsigned sum = 0;
  for (const std::uint8_t byte : header) sum += byte;
  field(148, 7, sum);
  Bytes tar = header;
  for (const Region& region : regions) tar.insert(tar.end(), region.bytes.begin(), region.bytes.end());
  tar.resize((tar.size() + kBlock - 1) / kBlock * kBlock + 2 * kBlock, 0);
  return tar;
}

TEST(ArchiveSparse, HolesAreNotUnpackedAndOffsetsStayTrue) {
  constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;
  const Bytes der = testing::derFragment(2);
  // A fragment that ends where the first hole begins, one just past the
  // middle of the member, and one that is the last data before a final hole.
  Bytes first = testing::filler(4096);
  testing::plant(first, first.size() - der.size(), der);
  Bytes middle = testing::filler(4096);
  testing::plant(middle, 0, testing::derFragment(0));
  Bytes last = testing::filler(512);
  testing::plant(last, 100, testing::derFragment(3));
  const std::int64_t size = 7 * kGiB;  // far above the 1 GiB unpacking limit
  const std::int64_t middleAt = 3 * kGiB;
  const std::int64_t lastAt = 6 * kGiB;
  testing::TempTree tree;
  tree.file("sparse.tar", sparseTar(size, {{0, first}, {middleAt, middle}, {lastAt, last}}));

  FileScanner::Options options;
  options.archives = true;
  FileScanner scanner(options);
  std::mutex lock;
  std::vector<Hit> hits;
  FileScanner::Progress final;
  scanner.scan(
      tree.root().string(),
      [&](Hit hit) {
        const std::lock_guard guard(lock);
        hits.push_back(std::move(hit));
      },
      [&](const FileScanner::Progress& progress) { final = progress; });

  EXPECT_EQ(final.notFullySearched, 0);
  std::vector<Found> member;
  const Hit* memberHit = nullptr;
  for (const Hit& hit : hits) {
    if (hit.path.ends_with("sparse.tar!/big.img")) {
      member = hit.found;
      memberHit = &hit;
    }
  }
  // Fragments in filler, each judged so from the bytes around it.
  const std::vector<Found> expected = {
      {Target::all()[2].name, Encoding::der, static_cast<std::int64_t>(first.size() - der.size()), 48, Extent::fragment},
      {Target::all()[0].name, Encoding::der, middleAt, 48, Extent::fragment},
      {Target::all()[3].name, Encoding::der, lastAt + 100, 48, Extent::fragment},
  };
  EXPECT_EQ(member, expected);

  // What the scan found past the 1 GiB limit, the preview's window reads
  // back: holes cost the walk to a member nothing there either.
  ASSERT_NE(memberHit, nullptr);
  const std::vector<Bytes> fragments{der, testing::derFragment(0), testing::derFragment(3)};
  for (std::size_t index = 0; index < expected.size(); ++index) {
    const MemberWindow window = readMemberWindow(memberPathOf(*memberHit), expected[index].offset, 48);
    ASSERT_EQ(window.status, MemberWindow::Status::read) << expected[index].offset;
    EXPECT_EQ(window.bytes, fragments[index]) << expected[index].offset;
  }
}

}  // namespace
}  // namespace vellum
