// SPDX-License-Identifier: MIT
#include "records/RunChanges.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <tuple>

namespace vellum {
namespace {

using Key = std::tuple<std::string, std::string, Encoding>;  // path, certificate, encoding

// Groups the offsets by path, certificate and encoding. The map's key order later becomes the
// order of the changes, and each list comes back sorted and without duplicates, as the set
// algorithms in compareRuns need.
std::map<Key, std::vector<std::int64_t>> offsetsOf(const std::vector<Run>& runs) {
  std::map<Key, std::vector<std::int64_t>> offsets;
  for (const Run& run : runs) {
    for (const Hit& hit : run.hits) {
      for (const Found& found : hit.found) offsets[{hit.path, found.certificate, found.encoding}].push_back(found.offset);
    }
  }
  // Overlapping roots report a copy once per root: it is one copy.
  for (auto& [key, list] : offsets) {
    // std::unique drops only neighbouring equals, so the sort has to come first: {80, 16, 80}
    // becomes {16, 80, 80}, then {16, 80}.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return offsets;
}

}  // namespace

std::string_view rawValue(CopyChange::Kind kind) {
  switch (kind) {
    case CopyChange::Kind::appeared: return "appeared";
    case CopyChange::Kind::disappeared: return "disappeared";
    case CopyChange::Kind::moved: return "moved";
    case CopyChange::Kind::stayed: return "stayed";
  }
  // Reached only by a value outside the enumerators, which gives an empty view.
  return {};
}

std::int64_t RunChanges::count(CopyChange::Kind kind) const {
  return std::count_if(changes.begin(), changes.end(), [kind](const CopyChange& change) { return change.kind == kind; });
}

RunChanges compareRuns(const std::vector<Run>& before, const std::vector<Run>& after) {
  const auto oldOffsets = offsetsOf(before);
  const auto newOffsets = offsetsOf(after);
  // Old offsets go in first, new ones in second. A key known to one side only keeps an empty list
  // on the other, so its copies all disappeared or all appeared.
  std::map<Key, std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> keys;
  for (const auto& [key, offsets] : oldOffsets) keys[key].first = offsets;
  for (const auto& [key, offsets] : newOffsets) keys[key].second = offsets;

  RunChanges result;
  for (const auto& entry : keys) {
    const Key& key = entry.first;
    const auto& pair = entry.second;
    const auto add = [&](CopyChange::Kind kind, std::int64_t oldOffset, std::int64_t newOffset) {
      result.changes.push_back({kind, std::get<0>(key), std::get<1>(key), std::get<2>(key), oldOffset, newOffset});
    };
    // Equal offsets stayed; what is left on both sides moved, in order.
    std::vector<std::int64_t> oldLeft, newLeft;
    // With old {10, 50, 90} and new {10, 60}, oldLeft is {50, 90} and newLeft is {60}: 10 stayed,
    // 50 moved to 60, and 90 disappeared.
    std::set_difference(pair.first.begin(), pair.first.end(), pair.second.begin(), pair.second.end(), std::back_inserter(oldLeft));
    std::set_difference(pair.second.begin(), pair.second.end(), pair.first.begin(), pair.first.end(), std::back_inserter(newLeft));
    std::vector<std::int64_t> stayed;
    std::set_intersection(pair.first.begin(), pair.first.end(), pair.second.begin(), pair.second.end(), std::back_inserter(stayed));
    for (const std::int64_t offset : stayed) add(CopyChange::Kind::stayed, offset, offset);
    const std::size_t moved = std::min(oldLeft.size(), newLeft.size());
    for (std::size_t index = 0; index < moved; ++index) add(CopyChange::Kind::moved, oldLeft[index], newLeft[index]);
    // Since `moved` is the shorter length, at most one of these last two loops adds anything.
    for (std::size_t index = moved; index < oldLeft.size(); ++index) add(CopyChange::Kind::disappeared, oldLeft[index], -1);
    for (std::size_t index = moved; index < newLeft.size(); ++index) add(CopyChange::Kind::appeared, -1, newLeft[index]);
  }
  return result;
}

const Run* previousRunOf(const std::vector<Run>& runs, const Run& run) {
  const Run* previous = nullptr;
  for (const Run& candidate : runs) {
    // The start must be strictly earlier, so a run begun at the same instant is passed over.
    if (candidate.id == run.id || candidate.root != run.root || candidate.host != run.host || candidate.started >= run.started) continue;
    // On equal start times the first in the list wins. The result points into `runs`, so it must
    // not outlive that vector.
    if (previous == nullptr || candidate.started > previous->started) previous = &candidate;
  }
  return previous;
}

}  // namespace vellum
