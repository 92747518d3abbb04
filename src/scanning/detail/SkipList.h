// SPDX-License-Identifier: MIT
// The system folders a walk never descends into: a few by their path, and
// any folder on a file system that only shows the kernel's state.
#pragma once

#include <string_view>

namespace vellum::detail {

// Whether the walk passes over the folder at `path` during a walk of
// `root`, both written in the form of absoluteRoot(). The folders are
// "/proc", "/sys", "/dev", "/run", "/media", "/mnt" and "/net": kernel
// views, device nodes, runtime state and mounted removable or network
// volumes. Membership is exact text equality, so a subfolder of one of
// them or "/x/proc" is not passed over; and the root itself is always
// walked, so choosing "/mnt" scans it.
[[nodiscard]] bool isSkipped(std::string_view path, std::string_view root);

// Whether a file system of type `type` (statfs's f_type) holds only views
// of the kernel's state: proc, sysfs, devpts, debugfs, tracefs, cgroups,
// bpf and the like. Reading them finds nothing of the user's and can take
// forever (/proc/kcore), so the walk passes over such a mount wherever it
// is. devtmpfs is not among them: it calls itself tmpfs, and holds device
// nodes, which are never read anyway.
[[nodiscard]] bool isPseudoFileSystem(long type);

// What a scan of every local file system makes of a mount: a pseudo file
// system is passed over as above; a network share (nfs, cifs, sshfs, ...)
// and a read-only image (squashfs, as snaps are mounted, iso9660, erofs,
// ...) are left out and named; anything else is local and entered.
// Judged by `typeName` as the mount table gives it, as updatedb's PRUNEFS
// is, so that "fuse.sshfs" is told from a local FUSE file system; by
// statfs's `magic` alone when the name is unknown.
enum class FileSystemKind { local, pseudo, network, image };
[[nodiscard]] FileSystemKind kindOf(std::string_view typeName, long magic);

}  // namespace vellum::detail
