// SPDX-License-Identifier: MIT
#include "records/RunSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vellum {

std::string groupedDigits(std::int64_t value, std::string_view separator) {
  // Work on the magnitude as unsigned so that the most negative value, which
  // has no positive counterpart, still prints.
  const bool negative = value < 0;
  // Unsigned arithmetic wraps around: -5 is cast to 2^64 - 5, and 0 minus that is 5.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string text = negative ? "-" : "";
  for (std::size_t position = 0; position < digits.size(); ++position) {
    // A separator goes in wherever a multiple of three digits is still to come: 1234567 gets one
    // before the 2 and one before the 5. The position test keeps 123456 from starting with one.
    if (position > 0 && (digits.size() - position) % 3 == 0) text.append(separator);
    text.push_back(digits[position]);
  }
  return text;
}

std::string countOf(std::int64_t value, std::string_view singular, std::string_view plural, std::string_view separator) {
  // Every value but 1 takes the plural, 0 included.
  return groupedDigits(value, separator).append(" ").append(value == 1 ? singular : plural);
}

std::string clockDuration(double seconds) {
  constexpr double kLongest = 1e12;  // far beyond any scan, well inside long long
  // NaN, infinities and negative values count as 0. The cap comes before llround, whose result is
  // unspecified when it does not fit.
  const long long total = std::isfinite(seconds) && seconds > 0 ? std::llround(std::min(seconds, kLongest)) : 0;
  char text[32];
  // Hours are neither padded nor folded into days: 3725.4 seconds gives 1:02:05. Even kLongest
  // needs only 15 characters, which `text` holds with room to spare.
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

std::string leftOutSummary(const std::vector<LeftOutMount>& leftOut, std::string_view groupSeparator) {
  const auto count = static_cast<std::int64_t>(leftOut.size());
  std::string text = countOf(count, "mount point", "mount points", groupSeparator).append(" left out (");
  const std::size_t named = std::min(leftOut.size(), kLeftOutNamed);
  for (std::size_t index = 0; index < named; ++index) {
    if (index > 0) text.append(", ");
    text.append(leftOut[index].path);
  }
  // With two mounts more than kLeftOutNamed, the list ends in ", 2 more".
  if (named < leftOut.size()) {
    text.append(", ").append(groupedDigits(count - static_cast<std::int64_t>(named), groupSeparator)).append(" more");
  }
  return text.append(")");
}

std::string runSummary(const Run& run, std::string_view groupSeparator, const std::string* scanningIn) {
  std::string line = run.root;
  line.append(kSummarySeparator).append(countOf(run.files, "file", "files", groupSeparator));
  line.append(kSummarySeparator)
      .append(groupedDigits(static_cast<std::int64_t>(run.hits.size()), groupSeparator))
      .append(" found");
  if (run.unreadable >= 1) {
    line.append(kSummarySeparator).append(groupedDigits(run.unreadable, groupSeparator)).append(" unreadable");
  }
  if (run.archives && run.notFullySearched >= 1) {
    line.append(kSummarySeparator)
        .append(groupedDigits(run.notFullySearched, groupSeparator))
        .append(" not fully searched");
  }
  if (!run.leftOut.empty()) line.append(kSummarySeparator).append(leftOutSummary(run.leftOut, groupSeparator));
  line.append(kSummarySeparator);
  // A given phrase takes the place of the ending, which matters before the run is completed:
  // `duration` is still 0 then and would read "done in 0:00:00".
  if (scanningIn != nullptr) line.append(*scanningIn);
  else line.append(run.stopped ? "stopped after " : "done in ").append(clockDuration(run.duration));
  return line;
}

}  // namespace vellum
