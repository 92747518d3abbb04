// The system folders a walk never descends into.
#pragma once

#include <string_view>

namespace vellum::detail {

// Whether the walk passes over the folder at `path` during a walk of
// `root`. The folders are "/proc", "/sys", "/dev", "/run", "/media", "/mnt"
// and "/net": kernel views, device nodes, runtime state and mounted
// removable or network volumes. Membership is exact text equality, so a
// subfolder of one of them, "/x/proc", or "/proc/" is not passed over; and
// the root itself is always walked, so choosing "/mnt" scans it.
[[nodiscard]] bool isSkipped(std::string_view path, std::string_view root);

}  // namespace vellum::detail
