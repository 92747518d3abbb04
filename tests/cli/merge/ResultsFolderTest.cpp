// SPDX-License-Identifier: MIT
#include "cli/merge/ResultsFolder.h"

#include <gtest/gtest.h>

#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::TempTree;

// Checks the two functions that read a results folder: readLines, which hands on a file line by
// line up to a longest length, and listResults, which sorts entries into hosts and strays. linesOf
// collects the lines, checks that their numbers run from 1 without a gap, and passes on the reason
// for a refusal through `why`.
std::vector<std::string> linesOf(const std::filesystem::path& path, std::size_t longest, std::string* why = nullptr) {
  std::vector<std::string> lines;
  const ValueOr<> read = readLines(path, [&](std::string_view line, std::int64_t number) {
    EXPECT_EQ(number, static_cast<std::int64_t>(lines.size()) + 1);
    lines.emplace_back(line);
  }, longest);
  if (why != nullptr) *why = read.reason();
  return lines;
}

TEST(ResultsFolder, ReadsLinesAcrossBuffersAndCutsOverlongOnes) {
  TempTree tree;
  const std::string big(200 * 1024, 'x');  // spans several reads
  const auto file = tree.file("a.jsonl", "one\n" + big + "\n\nlast without newline");
  EXPECT_EQ(linesOf(file, 1 << 20), (std::vector<std::string>{"one", big, "", "last without newline"}));
  // With a limit of 8, "last without newline" becomes "last wit". The rest of a long line is
  // dropped, not handed on as a further line.
  EXPECT_EQ(linesOf(file, 8), (std::vector<std::string>{"one", "xxxxxxxx", "", "last wit"}));
}

TEST(ResultsFolder, ListsHostsByInventoryNameAndTheRestAsStray) {
  TempTree tree;
  tree.file("web1.jsonl", "");
  tree.file("web1.status", "0\n");
  tree.file("web1.stderr", "");
  tree.file("web2.status", "unreachable\n");
  tree.file("README", "");
  tree.file(".web1.jsonl.swp", "");
  // Nothing is left of this name once the suffix is taken off, so it is a stray and not a host
  // with an empty name.
  tree.file(".jsonl", "");
  tree.fifo("web3.jsonl");
  tree.symlink("web4.status", tree.path("web1.status"));
  const ValueOr<ResultsListing> listed = listResults(tree.root());
  ASSERT_EQ(listed.reason(), "");
  const ResultsListing& listing = *listed;
  ASSERT_EQ(listing.hosts.size(), 2U);
  EXPECT_EQ(listing.hosts[0].name, "web1");
  EXPECT_EQ(listing.hosts[0].output.filename(), "web1.jsonl");
  EXPECT_EQ(listing.hosts[0].status.filename(), "web1.status");
  EXPECT_EQ(listing.hosts[0].errors.filename(), "web1.stderr");
  EXPECT_EQ(listing.hosts[1].name, "web2");
  // An empty path says that the host has no such file.
  EXPECT_TRUE(listing.hosts[1].output.empty());
  // The strays come sorted by name, whatever order the folder lists them in.
  EXPECT_EQ(listing.stray, (std::vector<std::string>{".jsonl", ".web1.jsonl.swp", "README", "web3.jsonl", "web4.status"}));
  EXPECT_NE(listResults(tree.path("missing")).reason(), "");
}

TEST(ResultsFolder, RefusesAnythingButARegularFileWithoutWaiting) {
  TempTree tree;
  tree.fifo("pipe.jsonl");
  tree.symlink("link.jsonl", tree.file("real", "x\n"));
  std::string why;
  EXPECT_TRUE(linesOf(tree.path("pipe.jsonl"), 100, &why).empty());
  EXPECT_EQ(why, "not a regular file");
  EXPECT_TRUE(linesOf(tree.path("link.jsonl"), 100, &why).empty());
  // Only some reason is asked for, as its wording for a link is left open.
  EXPECT_NE(why, "");
}

}  // namespace
}  // namespace vellum
