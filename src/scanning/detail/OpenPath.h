// SPDX-License-Identifier: MIT
// Opening a path of any length.
#pragma once

#include <string_view>

namespace vellum::detail {

// open(2) of `path` with `flags`, for a path of any length: one that the
// system would refuse as longer than PATH_MAX is opened in pieces, each
// piece a run of whole components shorter than PATH_MAX, relative to the
// folder the previous piece opened. The first piece follows symbolic links
// as open(2) does (a scan's root may be one); later pieces do not follow
// one in their last component, since a walk never follows a link below its
// root. `flags` apply to the final component. Returns the descriptor, or
// -1 with errno set. Holds at most two descriptors at a time.
[[nodiscard]] int openPath(std::string_view path, int flags);

}  // namespace vellum::detail
