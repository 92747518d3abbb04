// SPDX-License-Identifier: MIT
// Listing folders ahead of the walk on a cold tree: it must keep to what
// the walk itself may enter, and stay near it.
#include "scanning/detail/FolderPrefetch.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "base/FileDescriptor.h"
#include "scanning/detail/Walk.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using namespace std::chrono_literals;
using testing::TempTree;

// The folders a prefetch listed, as it tells of them.
class Listed {
 public:
  void add(const std::string& path) {
    {
      const std::lock_guard guard(lock_);
      paths_.insert(path);
    }
    changed_.notify_all();
  }
  // Waits until `count` folders are listed, or a few seconds have passed.
  std::set<std::string> atLeast(std::size_t count) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, 5s, [&] { return paths_.size() >= count; });
    return paths_;
  }
  // What is listed once the threads have had time to list more.
  std::set<std::string> settled() {
    std::this_thread::sleep_for(100ms);
    const std::lock_guard guard(lock_);
    return paths_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::set<std::string> paths_;
};

detail::FolderPrefetch::Options telling(Listed& listed, std::uint64_t lead) {
  detail::FolderPrefetch::Options options;
  options.lead = lead;
  options.onListed = [&listed](const std::string& path) { listed.add(path); };
  return options;
}

// A prefetch below the root of a tree, walked with `rules`, that tells
// `listed` of each folder it lists.
struct PrefetchBelow {
  PrefetchBelow(const TempTree& tree, detail::Walk::Rules rules, Listed& listed,
                std::uint64_t lead = detail::kPrefetchLead, bool stopped = false)
      : root(tree.root().string()),
        walk(root, std::move(rules)),
        rootFolder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        stop(stopped),
        prefetch(rootFolder.get(), root, walk, stop, telling(listed, lead)) {}

  const std::string root;
  const detail::Walk walk;
  const FileDescriptor rootFolder;
  const std::atomic<bool> stop;
  detail::FolderPrefetch prefetch;
};

TEST(FolderPrefetch, ListsWhatTheWalkMayEnterOnceTheTreeIsCold) {
  TempTree outside;
  outside.file("elsewhere/deep/x.bin", "x");
  TempTree tree;
  tree.file("a/b/c/one.bin", "1");
  tree.file("d/two.bin", "2");
  tree.file("excluded/inner/three.bin", "3");
  tree.file("cache-1/inner/four.bin", "4");
  tree.symlink("link", outside.path("elsewhere"));
  detail::Walk::Rules rules;
  rules.excludedPaths = {tree.path("excluded").string()};
  rules.excludedGlobs = {"cache-*"};
  Listed listed;
  PrefetchBelow below(tree, rules, listed);
  ASSERT_TRUE(below.rootFolder.isOpen());

  below.prefetch.walkEntered(false);
  EXPECT_TRUE(listed.settled().empty()) << "a cached tree is left to the walk";

  below.prefetch.walkEntered(true);
  const std::string& root = below.root;
  const std::set<std::string> expected = {root, root + "/a", root + "/a/b", root + "/a/b/c", root + "/d"};
  (void)listed.atLeast(expected.size());
  EXPECT_EQ(listed.settled(), expected) << "no link followed, nothing the walk passes over";
}

TEST(FolderPrefetch, ListsNoFurtherAheadOfTheWalkThanItsLead) {
  TempTree tree;
  for (const char* folder : {"a/b/c", "d/e", "f", "g"}) tree.dir(folder);  // eight folders with the root
  Listed listed;
  PrefetchBelow below(tree, {}, listed, 2);
  ASSERT_TRUE(below.rootFolder.isOpen());

  below.prefetch.walkEntered(true);
  (void)listed.atLeast(3);
  EXPECT_EQ(listed.settled().size(), 3u) << "one folder entered and a lead of two";

  for (int entered = 0; entered < 5; ++entered) below.prefetch.walkEntered(true);
  (void)listed.atLeast(8);
  EXPECT_EQ(listed.settled().size(), 8u) << "every folder once the walk is near";
}

TEST(FolderPrefetch, ListsNothingOnceStopped) {
  TempTree tree;
  tree.dir("a/b");
  Listed listed;
  PrefetchBelow below(tree, {}, listed, detail::kPrefetchLead, true);
  ASSERT_TRUE(below.rootFolder.isOpen());
  below.prefetch.walkEntered(true);
  EXPECT_TRUE(listed.settled().empty());
}

}  // namespace
}  // namespace vellum
