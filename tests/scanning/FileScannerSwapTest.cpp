// SPDX-License-Identifier: MIT
// A tree changed between the walk and a worker's open, as a user who owns a
// folder under a scan run by root could change it: whatever is put in a
// listed file's way, the worker reads only the file the walk listed, and
// counts the file as unreadable, with the reason, when it is gone.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "scanning/FileScanner.h"
#include "scanning/ScanError.h"
#include "scanning/detail/FileAccess.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::TempTree;

Bytes withFragment() {
  Bytes bytes = testing::filler(300);
  testing::plant(bytes, 50, testing::derFragment(0));
  return bytes;
}

struct Swap {
  const char* label;
  // Changes `tree` once the walk has listed "scan/middle/key.bin".
  std::function<void(TempTree& tree)> change;
  std::vector<std::error_code> reasons;  // any one of these
};

TEST(FileScannerSwap, WhatTookTheListedFilesPlaceIsNeverRead) {
  const Swap swaps[] = {
      {"a link to another user's folder in place of a folder on the path",
       [](TempTree& tree) {
         std::filesystem::rename(tree.path("scan/middle"), tree.path("scan/middle.old"));
         tree.symlink("scan/middle", tree.path("elsewhere"));
       },
       // openat2 says ELOOP; a component at a time, O_DIRECTORY says ENOTDIR.
       {std::make_error_code(std::errc::too_many_symbolic_link_levels),
        std::make_error_code(std::errc::not_a_directory)}},
      {"a link in place of the file",
       [](TempTree& tree) {
         std::filesystem::remove(tree.path("scan/middle/key.bin"));
         tree.symlink("scan/middle/key.bin", tree.path("elsewhere/key.bin"));
       },
       {std::make_error_code(std::errc::too_many_symbolic_link_levels)}},
      {"another file under the listed name",
       [](TempTree& tree) {
         std::filesystem::rename(tree.path("scan/middle/key.bin"), tree.path("scan/middle/key.old"));
         tree.file("scan/middle/key.bin", withFragment());
       },
       {ScanError::changed}},
  };
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.label);
    TempTree tree;
    tree.file("scan/middle/key.bin", testing::filler(300));
    tree.file("elsewhere/key.bin", withFragment());
    const std::string listed = tree.path("scan/middle/key.bin").string();

    std::mutex lock;
    std::vector<std::pair<std::string, std::error_code>> unreadable;
    FileScanner::Options options;
    options.onUnreadable = [&](const std::string& path, std::error_code reason) {
      const std::lock_guard guard(lock);
      unreadable.emplace_back(path, reason);
    };
    detail::FileAccess access;
    access.beforeOpen = [&](const std::string& path) {
      if (path == listed) swap.change(tree);
    };
    FileScanner scanner(std::move(options), access);
    std::vector<Hit> hits;
    FileScanner::Progress last;
    scanner.scan(
        tree.path("scan").string(),
        [&](Hit hit) {
          const std::lock_guard guard(lock);
          hits.push_back(std::move(hit));
        },
        [&](const FileScanner::Progress& progress) { last = progress; });

    EXPECT_TRUE(hits.empty()) << hits.front().path;
    EXPECT_EQ(last.files, 1);
    EXPECT_EQ(last.unreadable, 1);
    ASSERT_EQ(unreadable.size(), 1U);
    EXPECT_EQ(unreadable[0].first, listed);
    EXPECT_NE(std::find(swap.reasons.begin(), swap.reasons.end(), unreadable[0].second), swap.reasons.end())
        << unreadable[0].second.message();
  }
}

}  // namespace
}  // namespace vellum
