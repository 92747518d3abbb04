// SPDX-License-Identifier: MIT
// A test seam of the history store: the moment a save's temporary file is
// complete but not yet flushed and renamed over the run file.
//
// A link-time seam: the program's definition (SaveHooks.cpp, alone in its
// file) does nothing; a test program that defines the function itself links
// its own instead, and can, for one, kill the process right there.
#pragma once

namespace vellum::detail {

// Called by History::save() after the temporary file has been written,
// just before it is flushed and renamed over the run file.
void beforeRunFileRename();

}  // namespace vellum::detail
