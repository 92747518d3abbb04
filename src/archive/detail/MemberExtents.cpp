// SPDX-License-Identifier: MIT
#include "archive/detail/MemberExtents.h"

#include <algorithm>

#include "matching/Widening.h"

namespace vellum::detail {

void MemberExtents::saw(ByteView window, std::int64_t at, const MatchResults& results) {
  if (at > keptEnd() || at < keptAt_) {
    // Nothing kept joins these bytes: they start afresh.
    kept_.clear();
    keptAt_ = at;
  }
  const auto end = at + static_cast<std::int64_t>(window.size());
  if (results.size() != seen_) {
    seen_ = results.size();
    results.forEach([&](const Match& match, const Location& location) {
      if (!isKnown(match)) waiting_.push_back({match, location});
    });
  }
  // Kept: what a finding still waiting looks at, and what one the next
  // bytes may bring does (one that starts in the bytes carried into the
  // next window at the earliest, fewer than kWideningReach of them).
  const auto keepFrom = [&] {
    std::int64_t from = wideningWindow(std::max<std::int64_t>(end - kWideningReach, 0), 0).lower - kWideningReach;
    for (const Waiting& finding : waiting_) {
      from = std::min(from, wideningWindow(finding.location.offset, finding.location.length).lower);
    }
    return std::max(from, keptAt_);
  };
  // Only the bytes kept are copied: for most windows, their last ones.
  const std::int64_t from = keepFrom();
  if (from >= at) {
    kept_.assign(window.begin() + static_cast<std::ptrdiff_t>(from - at), window.end());
    keptAt_ = from;
  } else if (end > keptEnd()) {
    kept_.insert(kept_.end(), window.begin() + static_cast<std::ptrdiff_t>(keptEnd() - at), window.end());
  }
  // Judged once every byte widening may look at behind it is here.
  std::erase_if(waiting_, [&](const Waiting& finding) {
    if (wideningWindow(finding.location.offset, finding.location.length).upper > end) return false;
    judge(finding);
    return true;
  });
  const std::int64_t drop = std::min(keepFrom() - keptAt_, static_cast<std::int64_t>(kept_.size()));
  if (drop > 0) {
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
    keptAt_ += drop;
  }
}

void MemberExtents::ended() {
  for (const Waiting& finding : waiting_) judge(finding);
  waiting_.clear();
}

void MemberExtents::mark(Hit& hit, const MatchResults& results) const {
  for (const Judged& judged : judged_) {
    const std::optional<Location> location = results.find(judged.match);
    if (!location) continue;
    const std::string& name = targets_.at(static_cast<std::size_t>(judged.match.target)).name;
    for (Found& found : hit.found) {
      if (found.certificate == name && found.encoding == judged.match.encoding && found.offset == location->offset) {
        found.extent = judged.extent;
      }
    }
  }
}

void MemberExtents::judge(const Waiting& finding) {
  const IndexRange around = wideningWindow(finding.location.offset, finding.location.length);
  const std::int64_t from = std::max(around.lower, keptAt_);
  const std::int64_t to = std::min(around.upper, keptEnd());
  const IndexRange fragment{finding.location.offset - from, finding.location.offset + finding.location.length - from};
  Extent extent = Extent::fragment;
  if (from <= finding.location.offset && to >= finding.location.offset + finding.location.length) {
    const ByteView window(kept_.data() + (from - keptAt_), static_cast<std::size_t>(to - from));
    const Target& target = targets_.at(static_cast<std::size_t>(finding.match.target));
    extent = widenFinding(window, fragment, target, finding.match.encoding).extent;
  }
  judged_.push_back({finding.match, extent});
}

bool MemberExtents::isKnown(const Match& match) const {
  return std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& one) { return one.match == match; }) ||
         std::any_of(judged_.begin(), judged_.end(), [&](const Judged& one) { return one.match == match; });
}

}  // namespace vellum::detail
