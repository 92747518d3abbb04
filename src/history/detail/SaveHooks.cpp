// SPDX-License-Identifier: MIT
// The program's side of the seam in SaveHooks.h; keep nothing else in this
// file, so that a test program's own definition replaces it whole.
#include "history/detail/SaveHooks.h"

namespace vellum::detail {

void beforeRunFileRename() {}

}  // namespace vellum::detail
