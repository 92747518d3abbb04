// SPDX-License-Identifier: MIT
// One copy, one report: an archive that stores a member as it is (a tar,
// cpio or ar entry, a zip entry stored uncompressed) holds the member's
// copies in its own bytes too. The scan reports such a copy as the member,
// where it really is, and drops it from the findings of the archive's own
// bytes, by the places the walk noted for the members it searched.
#pragma once

#include <vector>

#include "matching/IndexRange.h"
#include "records/Run.h"

namespace vellum {

// Removes from `found` each finding that lies wholly in one of `members`:
// ranges of the container's own bytes where members it searched are stored
// byte for byte.
void dropFoundInMembers(std::vector<Found>& found, const std::vector<IndexRange>& members);

}  // namespace vellum
