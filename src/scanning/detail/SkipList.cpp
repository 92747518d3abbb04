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

}  // namespace vellum::detail
