#include "cli/StatusLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vellum {

std::string groupedDigits(std::int64_t value) {
  // Work on the magnitude as unsigned so that the most negative value, which
  // has no positive counterpart, still prints.
  const bool negative = value < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string reversed;
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) reversed.push_back(',');
    reversed.push_back(static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
    ++digits;
  } while (magnitude != 0);
  if (negative) reversed.push_back('-');
  return {reversed.rbegin(), reversed.rend()};
}

std::string clockDuration(double seconds) {
  constexpr double kLongest = 1e15;  // far beyond any scan, well inside long long
  const long long total = seconds > 0 ? std::llround(std::min(seconds, kLongest)) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

std::string statusLine(const Run& run) {
  std::string line = run.root;
  line.append(kSummarySeparator).append(groupedDigits(run.files)).append(" files");
  line.append(kSummarySeparator).append(groupedDigits(static_cast<std::int64_t>(run.hits.size()))).append(" found");
  if (run.unreadable >= 1) line.append(kSummarySeparator).append(groupedDigits(run.unreadable)).append(" unreadable");
  line.append(kSummarySeparator).append(run.stopped ? "stopped after " : "done in ").append(clockDuration(run.duration));
  return line;
}

}  // namespace vellum
