// SPDX-License-Identifier: MIT
#include "cli/StatusLine.h"

namespace vellum {

std::string statusLine(const Run& run) { return runSummary(run, ","); }

}  // namespace vellum
