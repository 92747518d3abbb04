// SPDX-License-Identifier: MIT
#include "records/HitFromResults.h"

#include <algorithm>

namespace vellum {

void sortInFileOrder(std::vector<Found>& found) {
  std::stable_sort(found.begin(), found.end(), [](const Found& left, const Found& right) {
    if (left.offset != right.offset) return left.offset < right.offset;
    if (left.encoding != right.encoding) return left.encoding < right.encoding;
    return left.storedAs < right.storedAs;
  });
}

Hit hitFromResults(std::string path, const MatchResults& results, const std::vector<Target>& targets) {
  Hit hit{std::move(path), {}};
  hit.found.reserve(results.size());
  results.forEach([&](const Match& match, const Location& location) {
    hit.found.push_back(Found{targets.at(static_cast<std::size_t>(match.target)).name, match.encoding,
                              location.offset, location.length});
  });
  // forEach visits the entries in catalogue order, which the stable sort
  // keeps for findings that tie on offset and encoding.
  sortInFileOrder(hit.found);
  return hit;
}

}  // namespace vellum
