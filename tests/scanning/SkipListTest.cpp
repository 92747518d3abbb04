// SPDX-License-Identifier: MIT
#include "scanning/detail/SkipList.h"

#include <gtest/gtest.h>
#include <linux/magic.h>

#include <string_view>

namespace vellum::detail {
namespace {

TEST(SkipList, PassesOverOnlyTheExactSystemFolders) {
  struct Case {
    std::string_view path;
    std::string_view root;
    bool skipped;
  };
  const Case cases[] = {
      {"/proc", "/", true},       {"/sys", "/", true},         {"/dev", "/", true},
      {"/run", "/", true},        {"/media", "/", true},       {"/mnt", "/", true},
      {"/net", "/", true},
      {"/home", "/", false},      // every user's files live there
      {"/proc/1", "/", false},    // below a skipped folder is not the folder
      {"/proc/", "/", false},     // written differently
      {"//proc", "//", false},
      {"/srv/x/proc", "/srv", false},
      {"/Users/x/home", "/", false},
      {"/mnt", "/mnt", false},    // chosen as the root, it is walked
      {"/media", "/media", false},
      {"/mnt", "/mnt/", true},    // a different root text does not protect it
  };
  for (const Case& test : cases) {
    EXPECT_EQ(isSkipped(test.path, test.root), test.skipped) << test.path << " under " << test.root;
  }
}

TEST(SkipList, PassesOverPseudoFileSystemsByTypeAlone) {
  const std::pair<long, bool> cases[] = {
      {PROC_SUPER_MAGIC, true},     {SYSFS_MAGIC, true},       {CGROUP2_SUPER_MAGIC, true},
      {DEVPTS_SUPER_MAGIC, true},   {DEBUGFS_MAGIC, true},     {BPF_FS_MAGIC, true},
      {0x62656570, true},           // configfs
      {0x19800202, true},           // mqueue
      {static_cast<long>(static_cast<int>(SELINUX_MAGIC)), true},  // as a 32-bit f_type holds it
      {TMPFS_MAGIC, false},         // user files, and devtmpfs, whose nodes are never read
      {EXT4_SUPER_MAGIC, false},    {BTRFS_SUPER_MAGIC, false}, {NFS_SUPER_MAGIC, false},
      {FUSE_SUPER_MAGIC, false},    {OVERLAYFS_SUPER_MAGIC, false},
  };
  for (const auto& [type, pseudo] : cases) EXPECT_EQ(isPseudoFileSystem(type), pseudo) << std::hex << type;
}

}  // namespace
}  // namespace vellum::detail
