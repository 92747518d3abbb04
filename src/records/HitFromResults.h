// SPDX-License-Identifier: MIT
// Turns the results map of one file into the Hit the caller receives.
#pragma once

#include <string>
#include <vector>

#include "records/Run.h"
#include "matching/MatchResults.h"
#include "matching/Target.h"

namespace vellum {

// The hit for `path`: one Found per entry of `results`, named through
// `targets` (the list the matcher was built from), in file order: by offset,
// Base64 before DER at the same offset, and in catalogue order where one
// offset and encoding hold several certificates (two that share a key, or
// whose pieces happen to begin alike).
// Sorts `found` into file order, stably: by offset, Base64 before DER at
// the same offset, and a copy as it stands before one stored encoded.
void sortInFileOrder(std::vector<Found>& found);

[[nodiscard]] Hit hitFromResults(std::string path, const MatchResults& results, const std::vector<Target>& targets);

}  // namespace vellum
