// SPDX-License-Identifier: MIT
#include "scanning/detail/SkipList.h"

#include <linux/magic.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace vellum::detail {
namespace {

// "/home" is deliberately absent: on Linux it holds every user's files.
constexpr std::array<std::string_view, 7> kSkipped = {
    "/proc", "/sys", "/dev", "/run", "/media", "/mnt", "/net",
};

// Types not named in <linux/magic.h> on every system we build on.
constexpr long kConfigfsMagic = 0x62656570;
constexpr long kFusectlMagic = 0x65735543;
constexpr long kMqueueMagic = 0x19800202;
constexpr long kRpcPipefsMagic = 0x67596969;
constexpr long kNfsdMagic = 0x6e667364;

constexpr std::array<std::uint32_t, 22> kPseudoTypes = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEVPTS_SUPER_MAGIC, DEBUGFS_MAGIC,       TRACEFS_MAGIC,
    SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, PSTOREFS_MAGIC,     BPF_FS_MAGIC,
    kConfigfsMagic,   kFusectlMagic,      kMqueueMagic,       HUGETLBFS_MAGIC,     BINFMTFS_MAGIC,
    AUTOFS_SUPER_MAGIC, EFIVARFS_MAGIC,   SELINUX_MAGIC,      SMACK_MAGIC,         NSFS_MAGIC,
    kRpcPipefsMagic,  kNfsdMagic,
};

// By the mount table's names: network shares, then read-only images.
constexpr std::array<std::string_view, 24> kNetworkTypes = {
    "nfs",        "nfs4",         "cifs",           "smb3",          "smbfs",           "ncpfs",
    "afs",        "coda",         "ceph",           "glusterfs",     "lustre",          "lustre_lite",
    "ocfs2",      "gfs2",         "9p",             "davfs",         "ftpfs",           "curlftpfs",
    "fuse.sshfs", "fuse.rclone",  "fuse.glusterfs", "fuse.ceph",     "fuse.gvfsd-fuse", "fuse.s3fs",
};
constexpr std::array<std::string_view, 7> kImageTypes = {
    "squashfs", "iso9660", "udf", "erofs", "cramfs", "fuse.squashfuse", "fuse.fuseiso",
};

// The same by statfs's magic, for a mount the table does not list.
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;
constexpr long kCephMagic = 0x00C36400;
constexpr long kV9fsMagic = 0x01021997;
constexpr long kErofsMagic = 0xE0F5E1E2;
constexpr long kUdfMagic = 0x15013346;
constexpr std::array<std::uint32_t, 7> kNetworkMagics = {
    NFS_SUPER_MAGIC, SMB_SUPER_MAGIC, kCifsMagic, kSmb2Magic, CODA_SUPER_MAGIC, kCephMagic, kV9fsMagic,
};
constexpr std::array<std::uint32_t, 5> kImageMagics = {
    SQUASHFS_MAGIC, ISOFS_SUPER_MAGIC, kErofsMagic, kUdfMagic, CRAMFS_MAGIC,
};

template <typename List, typename Value>
bool holds(const List& list, const Value& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

bool isSkipped(std::string_view path, std::string_view root) {
  if (path == root) return false;
  return std::find(kSkipped.begin(), kSkipped.end(), path) != kSkipped.end();
}

bool isPseudoFileSystem(long type) {
  // The magic numbers are 32 bits wide; compared as such, a type that a
  // 32-bit system's f_type holds as a negative number matches too.
  const auto magic = static_cast<std::uint32_t>(type);
  return std::find(kPseudoTypes.begin(), kPseudoTypes.end(), magic) != kPseudoTypes.end();
}

FileSystemKind kindOf(std::string_view typeName, long magic) {
  if (isPseudoFileSystem(magic)) return FileSystemKind::pseudo;
  if (!typeName.empty()) {
    if (holds(kNetworkTypes, typeName)) return FileSystemKind::network;
    if (holds(kImageTypes, typeName)) return FileSystemKind::image;
    return FileSystemKind::local;
  }
  const auto type = static_cast<std::uint32_t>(magic);
  if (holds(kNetworkMagics, type)) return FileSystemKind::network;
  if (holds(kImageMagics, type)) return FileSystemKind::image;
  return FileSystemKind::local;
}

}  // namespace vellum::detail
