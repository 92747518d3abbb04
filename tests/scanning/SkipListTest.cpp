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

// A scan of the local file systems judges a mount by the type the mount
// table names, as updatedb's PRUNEFS does, and by statfs's magic only when
// the table names none.
TEST(SkipList, TellsSharesAndImagesFromLocalFileSystems) {
  const struct {
    std::string_view name;
    long magic;
    FileSystemKind kind;
  } cases[] = {
      // By name, whatever the magic: FUSE serves shares and local file systems alike.
      {"nfs4", NFS_SUPER_MAGIC, FileSystemKind::network},
      {"nfs", 0, FileSystemKind::network},
      {"cifs", 0, FileSystemKind::network},
      {"smb3", 0, FileSystemKind::network},
      {"ceph", 0, FileSystemKind::network},
      {"9p", 0, FileSystemKind::network},
      {"fuse.sshfs", FUSE_SUPER_MAGIC, FileSystemKind::network},
      {"fuse.rclone", FUSE_SUPER_MAGIC, FileSystemKind::network},
      {"squashfs", SQUASHFS_MAGIC, FileSystemKind::image},
      {"iso9660", 0, FileSystemKind::image},
      {"erofs", 0, FileSystemKind::image},
      {"fuse.squashfuse", FUSE_SUPER_MAGIC, FileSystemKind::image},
      {"ext4", EXT4_SUPER_MAGIC, FileSystemKind::local},
      {"btrfs", BTRFS_SUPER_MAGIC, FileSystemKind::local},
      {"xfs", 0, FileSystemKind::local},
      {"tmpfs", TMPFS_MAGIC, FileSystemKind::local},  // /tmp and /var/tmp hold user files
      {"overlay", OVERLAYFS_SUPER_MAGIC, FileSystemKind::local},
      {"fuse.ntfs-3g", FUSE_SUPER_MAGIC, FileSystemKind::local},
      {"fuse", FUSE_SUPER_MAGIC, FileSystemKind::local},
      {"nfsd", 0, FileSystemKind::local},  // a name alone never makes a pseudo file system...
      {"proc", PROC_SUPER_MAGIC, FileSystemKind::pseudo},  // ...its magic does
      {"cgroup2", CGROUP2_SUPER_MAGIC, FileSystemKind::pseudo},
      // No name: by the magic.
      {"", NFS_SUPER_MAGIC, FileSystemKind::network},
      {"", static_cast<long>(static_cast<int>(0xFF534D42)), FileSystemKind::network},  // cifs, as a 32-bit f_type holds it
      {"", SQUASHFS_MAGIC, FileSystemKind::image},
      {"", ISOFS_SUPER_MAGIC, FileSystemKind::image},
      {"", EXT4_SUPER_MAGIC, FileSystemKind::local},
      {"", FUSE_SUPER_MAGIC, FileSystemKind::local},
      {"", 0, FileSystemKind::local},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kindOf(c.name, c.magic), c.kind) << "'" << c.name << "' " << std::hex << c.magic;
  }
}

}  // namespace
}  // namespace vellum::detail
