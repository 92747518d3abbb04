// SPDX-License-Identifier: MIT
#include "records/RunChanges.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "matching/Target.h"

namespace vellum {
namespace {

using Key = std::tuple<std::string, std::string, Encoding>;  // path, certificate, encoding

// The certificates a run searched for: its own list, or the built-in four.
std::set<std::string> certificatesOf(const Run& run) {
  // A run with its own list uses only that. An empty list stands for the built-in targets, so a
  // run that names exactly those compares equal to one with no list.
  if (!run.certificates.empty()) return {run.certificates.begin(), run.certificates.end()};
  std::set<std::string> names;
  for (const Target& target : Target::all()) names.insert(target.name);
  return names;
}

std::set<std::string> certificatesOf(const std::vector<Run>& runs) {
  std::set<std::string> names;
  for (const Run& run : runs) names.merge(certificatesOf(run));
  return names;
}

// True only when every run of the side looked inside archives; one run that did not makes the
// whole side count as not having looked. The empty test is needed because all_of is true for no
// runs.
bool lookedInsideArchives(const std::vector<Run>& runs) {
  return !runs.empty() && std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.archives; });
}

// Compares whole path components: "/srv/app" covers itself and "/srv/app/x" but not
// "/srv/application", where the character after the root is 'l' and not '/'. Trailing slashes go
// first, so "/srv/" behaves as "/srv"; the size test keeps a lone "/" from becoming empty.
bool isUnder(std::string_view path, std::string_view root) {
  while (root.size() > 1 && root.ends_with('/')) root.remove_suffix(1);
  // The root "/" needs its own case: the rule below would look for a second '/' at index 1 and
  // refuse "/etc".
  if (root == "/") return path.starts_with('/');
  return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

// Whether the scans `runs` searched where `hit` was found, for what it holds.
struct SearchedBy {
  std::set<std::string> certificates;
  std::vector<std::string> roots;
  bool archives = false;
  // A scan stopped before its walk ended may not have reached any file.
  bool whole = true;

  explicit SearchedBy(const std::vector<Run>& runs) : certificates(certificatesOf(runs)), archives(lookedInsideArchives(runs)) {
    for (const Run& run : runs) {
      roots.push_back(run.root);
      whole = whole && !run.stopped;
    }
  }

  // Whether a copy missing on this side was looked for at all; each test rules out one way the
  // scans could have passed it by. A side without runs has no roots, so the answer is false, and
  // compareRuns() settles that case before asking.
  [[nodiscard]] bool searched(const std::string& path, const std::string& certificate, bool inMember) const {
    if (!whole) return false;
    if (certificates.count(certificate) == 0) return false;
    if (inMember && !archives) return false;
    return std::any_of(roots.begin(), roots.end(), [&path](const std::string& root) { return isUnder(path, root); });
  }
};

// The keys of copies only a scan that looks inside archives finds: inside
// a member, or stored in an encoding that such a scan decodes.
std::set<Key> memberKeysOf(const std::vector<Run>& runs) {
  std::set<Key> keys;
  for (const Run& run : runs) {
    for (const Hit& hit : run.hits) {
      const bool inMember = !hit.members.empty() || hit.image;
      for (const Found& found : hit.found) {
        // The mark belongs to the key, not to an offset, so one encoded copy marks every copy of
        // that certificate and encoding in the file.
        if (inMember || found.storedAs) keys.insert({hit.path, found.certificate, found.encoding});
      }
    }
  }
  return keys;
}

std::string joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The set yields the roots sorted and once each, so comparisonGaps() can compare two sides as text
// whatever order their runs are in.
std::string rootsOf(const std::vector<Run>& runs) {
  std::set<std::string> roots;
  for (const Run& run : runs) roots.insert(run.root);
  return joined(roots);
}

std::map<Key, std::vector<std::int64_t>> offsetsOf(const std::vector<Run>& runs) {
  std::map<Key, std::vector<std::int64_t>> offsets;
  for (const Run& run : runs) {
    for (const Hit& hit : run.hits) {
      // An entry exists only once an offset is pushed into it, so no list in the result is empty.
      // compareRuns() relies on this to read an empty list as a side without the copy.
      for (const Found& found : hit.found) offsets[{hit.path, found.certificate, found.encoding}].push_back(found.offset);
    }
  }
  // Overlapping roots report a copy once per root: it is one copy.
  for (auto& [key, list] : offsets) {
    // The set algorithms in compareRuns() require sorted lists, and they count duplicates: {10,
    // 10} against {10} would leave one 10 over and report a copy as gone. unique drops only equal
    // neighbours, hence the sort first.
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
    case CopyChange::Kind::notCompared: return "not compared";
  }
  return {};
}

std::int64_t RunChanges::count(CopyChange::Kind kind) const {
  return std::count_if(changes.begin(), changes.end(), [kind](const CopyChange& change) { return change.kind == kind; });
}

RunChanges compareRuns(const std::vector<Run>& before, const std::vector<Run>& after) {
  const auto oldOffsets = offsetsOf(before);
  const auto newOffsets = offsetsOf(after);
  // Joins both sides by key; a key that one side lacks leaves that half of the pair empty. The
  // map's order by path, certificate and encoding carries over to the changes.
  std::map<Key, std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> keys;
  for (const auto& [key, offsets] : oldOffsets) keys[key].first = offsets;
  for (const auto& [key, offsets] : newOffsets) keys[key].second = offsets;

  const SearchedBy searchedBefore(before);
  const SearchedBy searchedAfter(after);
  // Either side may be the one that shows a copy takes a scan inside archives to find, so the keys
  // of both are pooled.
  std::set<Key> inMembers = memberKeysOf(before);
  inMembers.merge(memberKeysOf(after));

  RunChanges result;
  for (const auto& entry : keys) {
    const Key& key = entry.first;
    const auto& pair = entry.second;
    const auto add = [&](CopyChange::Kind kind, std::int64_t oldOffset, std::int64_t newOffset) {
      result.changes.push_back({kind, std::get<0>(key), std::get<1>(key), std::get<2>(key), oldOffset, newOffset});
    };
    // A copy found on one side only is news only when the other side
    // searched for it there. With no scan at all on one side (a host new
    // to the fleet), every copy of the other is news.
    const bool oneSideOnly = pair.first.empty() != pair.second.empty();
    // Meaningful only when one half is empty; with copies on both sides `comparable` is true
    // before this is consulted.
    const SearchedBy& lacking = pair.first.empty() ? searchedBefore : searchedAfter;
    const bool comparable = !oneSideOnly || before.empty() || after.empty() ||
                            lacking.searched(std::get<0>(key), std::get<1>(key), inMembers.count(key) > 0);
    if (!comparable) {
      for (const std::int64_t offset : pair.first) add(CopyChange::Kind::notCompared, offset, -1);
      for (const std::int64_t offset : pair.second) add(CopyChange::Kind::notCompared, -1, offset);
      continue;
    }
    // Equal offsets stayed; what is left on both sides moved, in order.
    std::vector<std::int64_t> oldLeft, newLeft;
    // Old {10, 50, 90} against new {10, 60}: 10 stayed, 50 and 90 are left against 60, so 50 moved
    // to 60 and 90 disappeared.
    std::set_difference(pair.first.begin(), pair.first.end(), pair.second.begin(), pair.second.end(), std::back_inserter(oldLeft));
    std::set_difference(pair.second.begin(), pair.second.end(), pair.first.begin(), pair.first.end(), std::back_inserter(newLeft));
    std::vector<std::int64_t> stayed;
    std::set_intersection(pair.first.begin(), pair.first.end(), pair.second.begin(), pair.second.end(), std::back_inserter(stayed));
    for (const std::int64_t offset : stayed) add(CopyChange::Kind::stayed, offset, offset);
    const std::size_t moved = std::min(oldLeft.size(), newLeft.size());
    for (std::size_t index = 0; index < moved; ++index) add(CopyChange::Kind::moved, oldLeft[index], newLeft[index]);
    // At most one of these two loops does anything, since `moved` is the size of the shorter list.
    for (std::size_t index = moved; index < oldLeft.size(); ++index) add(CopyChange::Kind::disappeared, oldLeft[index], -1);
    for (std::size_t index = moved; index < newLeft.size(); ++index) add(CopyChange::Kind::appeared, -1, newLeft[index]);
  }
  return result;
}

std::vector<std::string> comparisonGaps(const std::vector<Run>& before, const std::vector<Run>& after) {
  std::vector<std::string> gaps;
  // The older side's phrases come before the newer's. Counts are summed over a side's runs; a side
  // without runs leaves them zero and adds no phrase.
  for (const auto& [runs, which] : {std::pair{&before, "older"}, std::pair{&after, "newer"}}) {
    const std::string side = which;
    std::int64_t unreadable = 0;
    std::int64_t notFullySearched = 0;
    bool stopped = false;
    for (const Run& run : *runs) {
      stopped = stopped || run.stopped;
      unreadable += run.unreadable;
      notFullySearched += run.notFullySearched;
    }
    if (stopped) gaps.push_back("the " + side + " scan was stopped or cut short before it ended");
    if (unreadable > 0) gaps.push_back("the " + side + " scan could not read " + std::to_string(unreadable) + " files or folders");
    if (notFullySearched > 0) {
      gaps.push_back("the " + side + " scan could not search " + std::to_string(notFullySearched) + " archives to their end");
    }
  }
  // With one side empty, its empty folder and certificate lists would differ from the other's and
  // be reported as gaps.
  if (!before.empty() && !after.empty()) {
    if (const std::string oldRoots = rootsOf(before), newRoots = rootsOf(after); oldRoots != newRoots) {
      gaps.push_back("the scans are of other folders: " + oldRoots + " before, " + newRoots + " now");
    }
    if (const auto oldNames = certificatesOf(before), newNames = certificatesOf(after); oldNames != newNames) {
      std::set<std::string> dropped;
      std::set<std::string> added;
      std::set_difference(oldNames.begin(), oldNames.end(), newNames.begin(), newNames.end(), std::inserter(dropped, dropped.end()));
      std::set_difference(newNames.begin(), newNames.end(), oldNames.begin(), oldNames.end(), std::inserter(added, added.end()));
      // The sets differ, so at least one of `dropped` and `added` is filled and the text never
      // ends at its colon. With both it continues "only the older for A; only the newer for B".
      std::string text = "the scans searched for other certificates:";
      if (!dropped.empty()) text += " only the older for " + joined(dropped) + (added.empty() ? "" : ";");
      if (!added.empty()) text += " only the newer for " + joined(added);
      gaps.push_back(text);
    }
    if (lookedInsideArchives(before) != lookedInsideArchives(after)) {
      gaps.push_back(std::string("only the ") + (lookedInsideArchives(before) ? "older" : "newer") + " scan looked inside archives");
    }
  }
  return gaps;
}

const Run* previousRunOf(const std::vector<Run>& runs, const Run& run) {
  const Run* previous = nullptr;
  for (const Run& candidate : runs) {
    if (candidate.id == run.id || candidate.root != run.root || candidate.host != run.host || candidate.started >= run.started) continue;
    // Only a strictly later start replaces the choice, so of two candidates begun at the same
    // moment the first in the list is kept.
    if (previous == nullptr || candidate.started > previous->started) previous = &candidate;
  }
  return previous;
}

}  // namespace vellum
