// SPDX-License-Identifier: MIT
// The choice of the search path from VELLUM_FORCE_MATCHER_PATH, apart from
// the once-per-process reading of the variable so that tests can give it
// any value.
#pragma once

#include "matching/Matcher.h"

namespace vellum::detail {

inline constexpr const char* kForcePathVariable = "VELLUM_FORCE_MATCHER_PATH";

// The path `value` names, or the last of availablePaths() when `value` is
// null or empty. A name that is not a path, or a path this CPU cannot run,
// prints the available paths on stderr and ends the process with status 2.
[[nodiscard]] Matcher::Path choosePath(const char* value);

}  // namespace vellum::detail
