// SPDX-License-Identifier: MIT
// A scan with Options::archives of a test's tree, its hits keyed by their
// path below the root, and the findings a plain search of some bytes gives:
// the oracle a member's hit is held to.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "matching/Widening.h"
#include "records/HitFromResults.h"
#include "scanning/FileScanner.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum::testing {

struct ScannedHits {
  std::map<std::string, Hit> hits;  // by path below the root
  std::int64_t notFullySearched = 0;
  std::map<std::string, std::string> reasons;  // why, by path below the root
};

inline ScannedHits scanWithArchives(const TempTree& tree) {
  ScannedHits scanned;
  std::mutex lock;
  FileScanner::Options options;
  options.archives = true;
  options.onNotFullySearched = [&](const NotFullySearched& file) {
    const std::lock_guard guard(lock);
    scanned.reasons[file.path.substr(tree.root().string().size() + 1)] = file.reason;
  };
  FileScanner scanner(std::move(options));
  scanner.scan(
      tree.root().string(),
      [&](Hit hit) {
        const std::lock_guard guard(lock);
        std::string relative = hit.path.substr(tree.root().string().size() + 1);
        EXPECT_FALSE(scanned.hits.contains(relative)) << "two hits for " << relative;
        scanned.hits[relative] = std::move(hit);
      },
      [&](const FileScanner::Progress& progress) { scanned.notFullySearched = progress.notFullySearched; });
  return scanned;
}

// The findings of each hit, by path.
inline std::map<std::string, std::vector<Found>> findingsByPath(const ScannedHits& scanned) {
  std::map<std::string, std::vector<Found>> found;
  for (const auto& [path, hit] : scanned.hits) found[path] = hit.found;
  return found;
}

// What a plain search finds in `bytes`: the findings a member holding them
// must give, at the same offsets, each with its extent as widening over all
// of `bytes` tells it.
inline std::vector<Found> findingsIn(ByteView bytes);

// What a plain search finds in `bytes`, as a file's own findings are: with
// no extent, which is judged by reading the file again.
inline std::vector<Found> plainFindingsIn(ByteView bytes) {
  MatchResults results;
  builtInMatcher().matches(bytes, 0, results);
  return hitFromResults("", results, Target::all()).found;
}

inline std::vector<Found> findingsIn(ByteView bytes) {
  std::vector<Found> found = plainFindingsIn(bytes);
  for (Found& one : found) {
    for (const Target& target : Target::all()) {
      if (target.name != one.certificate) continue;
      one.extent = widenFinding(bytes, {one.offset, one.offset + one.length}, target, one.encoding).extent;
    }
  }
  return found;
}

}  // namespace vellum::testing
