// SPDX-License-Identifier: MIT
// Each container format a Linux machine holds, made by the real tool that
// makes it, is searched with -z: a copy inside is found under the
// container's path and the member's, and the preview reads the same
// bytes. A row whose tool is not installed is skipped, saying which. A
// split zip is searched whole or names the parts it is missing.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <map>

#include "ScannedHits.h"
#include "archive/MemberPath.h"
#include "archive/MemberWindow.h"
#include "support/ArchiveBuilder.h"
#include "support/ExternalTool.h"

namespace vellum {
namespace {

using testing::bytesOf;
using testing::findingsIn;
using testing::TempTree;

struct Row {
  const char* name;
  // Run in the tree's root, where the folder "in" holds `member`, to make
  // the file `file`.
  std::vector<std::vector<std::string>> commands;
  const char* file;
  const char* member;  // the path inside the container that holds the copy
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class ContainerFormats : public ::testing::TestWithParam<Row> {};

TEST_P(ContainerFormats, ACopyInsideIsFoundUnderItsMemberPath) {
  const Row& row = GetParam();
  for (const auto& command : row.commands) {
    if (!testing::hasTool(command.front())) GTEST_SKIP() << command.front() << " is not installed: it makes " << row.name;
  }
  TempTree tree;
  const Bytes pem = bytesOf(testing::pemOf(0));
  tree.file(std::string("in/") + row.member, pem);
  tree.file("in/readme.txt", bytesOf("nothing here\n"));
  for (const auto& command : row.commands) ASSERT_EQ(testing::runTool(command, tree.root()), 0) << command.front();
  std::filesystem::remove_all(tree.path("in"));

  const testing::ScannedHits scanned = testing::scanWithArchives(tree);
  const std::string path = std::string(row.file) + "!/" + row.member;
  ASSERT_EQ(scanned.hits.size(), 1u) << (scanned.hits.empty() ? "none" : scanned.hits.begin()->first);
  ASSERT_TRUE(scanned.hits.contains(path)) << scanned.hits.begin()->first;
  EXPECT_EQ(scanned.notFullySearched, 0);
  const Hit& hit = scanned.hits.at(path);
  EXPECT_EQ(hit.found, findingsIn(pem));
  for (const Found& found : hit.found) {
    const MemberWindow window = readMemberWindow(memberPathOf(hit), found.offset, found.length);
    EXPECT_EQ(window.status, MemberWindow::Status::read);
    EXPECT_EQ(window.bytes, Bytes(pem.begin() + found.offset, pem.begin() + found.offset + found.length));
  }
}

INSTANTIATE_TEST_SUITE_P(
    MadeByTheirTools, ContainerFormats,
    ::testing::Values(
        Row{"MSZIP cabinet", {{"gcab", "-c", "-z", "-n", "t.cab", "in/ca.pem", "in/readme.txt"}}, "t.cab", "ca.pem"},
        Row{"XAR", {{"bsdtar", "--format", "xar", "-C", "in", "-cf", "t.xar", "ca.pem", "readme.txt"}}, "t.xar",
            "ca.pem"},
        // Every compressor Debian's squashfs-tools writes and its library reads.
        Row{"squashfs gzip", {{"mksquashfs", "in", "t.sqfs", "-comp", "gzip", "-quiet", "-no-progress"}}, "t.sqfs",
            "ca.pem"},
        Row{"squashfs xz", {{"mksquashfs", "in", "t.sqfs", "-comp", "xz", "-quiet", "-no-progress"}}, "t.sqfs",
            "ca.pem"},
        Row{"squashfs zstd", {{"mksquashfs", "in", "t.sqfs", "-comp", "zstd", "-quiet", "-no-progress"}}, "t.sqfs",
            "ca.pem"},
        // A snap is one squashfs image; its copies are named by the path inside.
        Row{"snap", {{"mksquashfs", "in", "core.snap", "-comp", "xz", "-quiet", "-no-progress"}}, "core.snap",
            "etc/ssl/certs/ca-certificates.crt"},
        // An AppImage: an ELF runtime marked "AI", then the image.
        Row{"AppImage",
            {{"mksquashfs", "in", "image.sqfs", "-quiet", "-no-progress"},
             {"sh", "-c",
              "cat /bin/true image.sqfs > app.AppImage && rm image.sqfs && "
              "printf 'AI\\002' | dd of=app.AppImage bs=1 seek=8 conv=notrunc status=none"}},
            "app.AppImage", "usr/share/app/ca.pem"}),
    [](const ::testing::TestParamInfo<Row>& info) {
      std::string name = info.param.name;
      for (char& letter : name) {
        if (std::isalnum(static_cast<unsigned char>(letter)) == 0) letter = '_';
      }
      return name;
    });

// Bytes no compressor shrinks, so that a split set has several parts.
Bytes noise(std::size_t count) {
  Bytes bytes(count);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

// The reasons a scan with -z of `tree` gives, by path below it, and its
// hits' paths.
struct Named {
  std::map<std::string, std::string> reasons;
  std::vector<std::string> hits;
};

Named scanNaming(const TempTree& tree) {
  const testing::ScannedHits scanned = testing::scanWithArchives(tree);
  Named named{scanned.reasons, {}};
  for (const auto& [path, hit] : scanned.hits) named.hits.push_back(path);
  return named;
}

// A split zip made by `zip -s` is searched as one when all its parts are
// there; its last part names the parts that are missing, and a first part
// alone says its last is missing.
TEST(SplitZip, AWholeSetIsSearchedAsOneAndAnIncompleteOneNamesWhatIsMissing) {
  if (!testing::hasTool("zip")) GTEST_SKIP() << "zip is not installed: it makes split zips";
  struct Row {
    const char* name;
    std::vector<const char*> removed;  // parts taken away after zip made the set
    std::vector<std::string> hits;
    std::map<std::string, std::string> reasons;
  };
  const std::vector<Row> rows = {
      {"whole set", {}, {"set.zip!/ca.pem"}, {}},
      {"second part missing", {"set.z02"}, {}, {{"set.zip", "part 2 of 5 missing"}}},
      {"first and third missing", {"set.z01", "set.z03"}, {}, {{"set.zip", "parts 1, 3 of 5 missing"}}},
      {"first part alone", {"set.z02", "set.z03", "set.z04", "set.zip"}, {},
       {{"set.z01", "the first part of a split zip whose last part is missing"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempTree tree;
    tree.file("in/noise.bin", noise(300 * 1000));
    tree.file("in/ca.pem", bytesOf(testing::pemOf(0)));
    ASSERT_EQ(testing::runTool({"zip", "-q", "-j", "-s", "64k", "set.zip", "in/noise.bin", "in/ca.pem"}, tree.root()), 0);
    std::filesystem::remove_all(tree.path("in"));
    ASSERT_TRUE(std::filesystem::exists(tree.path("set.z04")) && !std::filesystem::exists(tree.path("set.z05")));
    for (const char* part : row.removed) std::filesystem::remove(tree.path(part));
    const Named named = scanNaming(tree);
    EXPECT_EQ(named.hits, row.hits);
    EXPECT_EQ(named.reasons, row.reasons);
  }
}

}  // namespace
}  // namespace vellum
