// SPDX-License-Identifier: MIT
// Opening a file below a folder without following any symbolic link.
#pragma once

#include <string_view>

namespace vellum::detail {

// openat(2) of `relative`, a path of whole names below the folder open as
// `folder` (no "." or ".." among them, any length), with `flags`, where no
// component may be a symbolic link: a link put in the place of a folder or
// of the file after the walk listed it fails the open (ELOOP or ENOTDIR)
// instead of leading elsewhere. Uses openat2(2) with RESOLVE_NO_SYMLINKS and
// RESOLVE_BENEATH where the kernel has it, and otherwise opens the path a
// component at a time with O_NOFOLLOW. Returns the descriptor, or -1 with
// errno set. Any thread.
[[nodiscard]] int openBeneath(int folder, std::string_view relative, int flags);

// The same, a component at a time, whatever the kernel has: what
// openBeneath() falls back on, and what tests check on every kernel.
[[nodiscard]] int openBeneathByComponents(int folder, std::string_view relative, int flags);

}  // namespace vellum::detail
