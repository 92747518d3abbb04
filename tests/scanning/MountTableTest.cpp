// SPDX-License-Identifier: MIT
// The type of each mount by its device, read from mountinfo text as the
// kernel writes it: optional fields of any number before the "-", mount
// points with escaped spaces, and lines that are not mounts at all.
#include "scanning/detail/MountTable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>

namespace vellum::detail {
namespace {

TEST(MountTable, NamesEachDevicesType) {
  const MountTable table = MountTable::parse(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
      "30 22 0:42 / /home/user/remote rw,nosuid master:3 shared:9 - fuse.sshfs user@host: rw,user_id=0\n"
      "31 22 7:3 / /snap/core22/1122 ro,nodev,relatime - squashfs /dev/loop3 ro\n"
      "32 22 0:50 / /mnt/my\\040share rw - cifs //nas/share rw\n"
      "not a mount line\n"
      "33 22 x:1 / /bad rw - ext4 /dev/x rw\n"
      "34 22 0:51 / /no/separator rw shared:2 ext4\n"
      "35 22 259:2 / /srv rw,relatime - xfs /dev/nvme0n1p2 rw");
  const struct {
    unsigned major;
    unsigned minor;
    const char* type;
  } cases[] = {
      {8, 1, "ext4"}, {0, 42, "fuse.sshfs"}, {7, 3, "squashfs"}, {0, 50, "cifs"}, {259, 2, "xfs"},
      {0, 51, ""},  // its line has no "-"
      {8, 2, ""},   // not mounted
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.typeOf(makedev(c.major, c.minor)), c.type) << c.major << ":" << c.minor;
  }
  EXPECT_EQ(MountTable().typeOf(makedev(8, 1)), "");
}

TEST(MountTable, KnowsTheFileSystemOfThisProcessesRoot) {
  struct stat root {};
  ASSERT_EQ(::stat("/", &root), 0);
  const MountTable table = MountTable::ofThisProcess();
  EXPECT_FALSE(table.typeOf(root.st_dev).empty()) << "the root's device " << major(root.st_dev) << ":" << minor(root.st_dev);
}

}  // namespace
}  // namespace vellum::detail
