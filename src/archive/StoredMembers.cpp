// SPDX-License-Identifier: MIT
#include "archive/StoredMembers.h"

#include <algorithm>

namespace vellum {

// Tests findings against the ranges one by one, so these need no order; findings that stay keep
// theirs.
void dropFoundInMembers(std::vector<Found>& found, const std::vector<IndexRange>& members) {
  if (members.empty()) return;
  std::erase_if(found, [&](const Found& one) {
    return std::any_of(members.begin(), members.end(), [&](const IndexRange& member) {
      // For a range 512 to 1024, a finding at 1000 of length 24 goes, of length 25 stays.
      return member.lower <= one.offset && one.offset + one.length <= member.upper;
    });
  });
}

}  // namespace vellum
