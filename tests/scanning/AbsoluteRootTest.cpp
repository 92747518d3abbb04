// SPDX-License-Identifier: MIT
#include "scanning/AbsoluteRoot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "scanning/FileScanner.h"
#include "support/ByteBuilders.h"
#include "support/ForkedChild.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

// The work is on the text alone, so none of these folders has to exist. Repeated slashes, "."
// components and a trailing slash go, but names that merely begin with dots, such as ".b" and
// "..c", stay whole. An empty root stays empty instead of becoming the working directory.
TEST(AbsoluteRoot, WritesAnAbsoluteRootItsPlainestWayWithoutResolvingAnything) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"/", "/"},
      {"//", "/"},
      {"///", "/"},
      {"/.", "/"},
      {"/./", "/"},
      {"/srv", "/srv"},
      {"/srv/", "/srv"},
      {"//srv//www//", "/srv/www"},
      {"/srv/./www/.", "/srv/www"},
      {"/srv/../etc", "/srv/../etc"},  // ".." through a link would name another folder
      {"/srv/..", "/srv/.."},
      {"/a/.b/..c/", "/a/.b/..c"},
      {"/caf\xE9/", "/caf\xE9"},  // bytes kept as they are
  };
  for (const auto& [root, expected] : cases) EXPECT_EQ(absoluteRoot(root), expected) << root;
}

TEST(AbsoluteRoot, JoinsARelativeRootToTheWorkingDirectory) {
  testing::TempTree tree;
  tree.dir("srv/www");
  const std::string base = tree.root().string();
  // In a child, since the working directory belongs to the whole process.
  const auto roots = testing::textFromChild([&] {
    // _exit ends the child at once, without running the exit handlers and static destructors it
    // shares with the test process.
    if (::chdir((base + "/srv").c_str()) != 0) ::_exit(3);
    std::string text;
    // Every root is resolved against base + "/srv", so "." gives that folder itself, and
    // "../srv/www" keeps its ".." in the joined path.
    for (const char* root : {".", "./", "www", "www/", "./www/.", "../srv/www", "www//x"}) {
      text += absoluteRoot(root) + "\n";
    }
    return text;
  });
  EXPECT_EQ(roots.value_or("<child failed>"),
            base + "/srv\n" + base + "/srv\n" + base + "/srv/www\n" + base + "/srv/www\n" + base + "/srv/www\n" +
                base + "/srv/../srv/www\n" + base + "/srv/www/x\n");
}

TEST(AbsoluteRoot, AScanOfARelativeRootReportsAbsolutePaths) {
  testing::TempTree tree;
  Bytes bytes = testing::filler(200);
  testing::plant(bytes, 20, testing::derFragment(0));
  tree.file("srv/www/key.der", bytes);
  const std::string base = tree.root().string();
  (void)Target::all();
  const auto reported = testing::textFromChild([&] {
    if (::chdir(base.c_str()) != 0) ::_exit(3);
    FileScanner scanner;
    std::mutex lock;
    std::string text;
    // Each progress report overwrites this one, so after the scan it holds the final report.
    FileScanner::Progress last;
    scanner.scan(
        "srv/",
        [&](Hit hit) {
          // The lock keeps appends to the text whole should workers report hits at the same time.
          const std::lock_guard guard(lock);
          text += hit.path + "\n";
        },
        [&](const FileScanner::Progress& progress) { last = progress; });
    // Both values are read without the lock, which relies on scan() making no further callbacks
    // once it has returned.
    return text + last.directory;
  });
  EXPECT_EQ(reported.value_or("<child failed>"), base + "/srv/www/key.der\n" + base + "/srv/www");
}

}  // namespace
}  // namespace vellum
