// A test seam of the history store: lets a test stop a save at the moment
// the temporary file is complete but not yet renamed over the run file.
#pragma once

namespace vellum::detail {

// Called by History::save() after the temporary file has been written and
// flushed, just before the rename. Null in the program.
extern void (*beforeRunFileRename)();

}  // namespace vellum::detail
