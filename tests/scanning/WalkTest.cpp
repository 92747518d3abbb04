// SPDX-License-Identifier: MIT
#include "scanning/detail/Walk.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum::detail {
namespace {

using vellum::testing::filler;
using vellum::testing::TempTree;
using Kind = Walk::Entry::Kind;

// Every entry of a walk over `root` that calls for action, in walk order,
// reading `ahead` entries ahead before each one it takes.
std::vector<std::pair<Kind, std::string>> entriesOf(const std::string& root, std::size_t ahead) {
  Walk walk(root);
  std::vector<std::pair<Kind, std::string>> entries;
  Walk::Entry entry;
  for (;;) {
    while (walk.readAhead(ahead)) {
    }
    if (!walk.next(entry)) break;
    if (entry.kind != Kind::other) entries.emplace_back(entry.kind, entry.path);
  }
  return entries;
}

TEST(Walk, ReadingAheadChangesNothingThatIsTaken) {
  TempTree tree;
  for (int index = 0; index < 30; ++index) tree.file("d" + std::to_string(index % 4) + "/f" + std::to_string(index), filler(10));
  tree.file("empty", Bytes{});
  tree.symlink("link", tree.path("d0"));
  tree.fifo("pipe");
  const std::string root = tree.root().string();

  const auto plain = entriesOf(root, 0);
  for (const std::size_t ahead : {1u, 7u, 1000u}) EXPECT_EQ(entriesOf(root, ahead), plain) << ahead;

  // The root and four folders, then 30 files; no empty file, link or pipe.
  std::multiset<Kind> kinds;
  for (const auto& [kind, path] : plain) kinds.insert(kind);
  EXPECT_EQ(kinds.count(Kind::folder), 5u);
  EXPECT_EQ(kinds.count(Kind::file), 30u);
  EXPECT_EQ(plain.front(), (std::pair<Kind, std::string>{Kind::folder, root}));
}

TEST(Walk, AMissingRootIsOneUnreadableEntryAndAnEmptyOneCannotBeOpened) {
  TempTree tree;
  const std::string missing = tree.path("missing").string();
  EXPECT_EQ(entriesOf(missing, 5), (std::vector<std::pair<Kind, std::string>>{{Kind::unreadable, missing}}));
  EXPECT_FALSE(Walk("").isOpen());
  Walk closed("");
  Walk::Entry entry;
  EXPECT_FALSE(closed.readAhead(5));
  EXPECT_FALSE(closed.next(entry));
}

}  // namespace
}  // namespace vellum::detail
